/*
 * Loads libfido2 at run time and looks up the functions that the class's overrides call.
 * Initialise is run by the base class's Probe, which turns a throw into "not available". Until
 * Probe has returned true, the pointers may be null.
 */
#include "server/securitykeys/LoadedFido2Library.h"

namespace Tarnivex::Server {

// The platform's default constructor and its static Probe both come here, so they share one load
// and one cached answer. Initialisation of the local static is thread-safe.
LoadedFido2Library& LoadedFido2Library::Shared()
{
    // Never destroyed: a ceremony thread may still be inside the library when the process exits.
    static auto* shared = new LoadedFido2Library();
    return *shared;
}

// A throw midway leaves the earlier pointers set and the later ones null, so a single pointer says
// nothing about whether the library is usable; Probe's result does.
void LoadedFido2Library::Initialise()
{
    // Held in a member because the pointers below lead into the loaded library and are used long
    // after this method returns.
    library_ = std::make_unique<NativeLibrary>(fileName_);
    // decltype does not evaluate its operand, so the signature comes from fido.h without a
    // link-time reference to the function. The compiler cannot match the name string with the
    // type: change both together.
    const auto init = library_->Function<decltype(&fido_init)>("fido_init");
    dev_info_new_ = library_->Function<decltype(&fido_dev_info_new)>("fido_dev_info_new");
    dev_info_manifest_ = library_->Function<decltype(&fido_dev_info_manifest)>("fido_dev_info_manifest");
    dev_info_ptr_ = library_->Function<decltype(&fido_dev_info_ptr)>("fido_dev_info_ptr");
    dev_info_path_ = library_->Function<decltype(&fido_dev_info_path)>("fido_dev_info_path");
    dev_info_free_ = library_->Function<decltype(&fido_dev_info_free)>("fido_dev_info_free");
    dev_new_ = library_->Function<decltype(&fido_dev_new)>("fido_dev_new");
    dev_open_ = library_->Function<decltype(&fido_dev_open)>("fido_dev_open");
    dev_is_fido2_ = library_->Function<decltype(&fido_dev_is_fido2)>("fido_dev_is_fido2");
    dev_has_uv_ = library_->Function<decltype(&fido_dev_has_uv)>("fido_dev_has_uv");
    dev_set_timeout_ = library_->Function<decltype(&fido_dev_set_timeout)>("fido_dev_set_timeout");
    dev_get_assert_ = library_->Function<decltype(&fido_dev_get_assert)>("fido_dev_get_assert");
    dev_cancel_ = library_->Function<decltype(&fido_dev_cancel)>("fido_dev_cancel");
    dev_close_ = library_->Function<decltype(&fido_dev_close)>("fido_dev_close");
    dev_free_ = library_->Function<decltype(&fido_dev_free)>("fido_dev_free");
    assert_new_ = library_->Function<decltype(&fido_assert_new)>("fido_assert_new");
    assert_set_rp_ = library_->Function<decltype(&fido_assert_set_rp)>("fido_assert_set_rp");
    assert_set_clientdata_hash_ =
        library_->Function<decltype(&fido_assert_set_clientdata_hash)>("fido_assert_set_clientdata_hash");
    assert_allow_cred_ = library_->Function<decltype(&fido_assert_allow_cred)>("fido_assert_allow_cred");
    assert_set_uv_ = library_->Function<decltype(&fido_assert_set_uv)>("fido_assert_set_uv");
    assert_count_ = library_->Function<decltype(&fido_assert_count)>("fido_assert_count");
    assert_authdata_ptr_ =
        library_->Function<decltype(&fido_assert_authdata_ptr)>("fido_assert_authdata_ptr");
    assert_authdata_len_ =
        library_->Function<decltype(&fido_assert_authdata_len)>("fido_assert_authdata_len");
    assert_sig_ptr_ = library_->Function<decltype(&fido_assert_sig_ptr)>("fido_assert_sig_ptr");
    assert_sig_len_ = library_->Function<decltype(&fido_assert_sig_len)>("fido_assert_sig_len");
    assert_id_ptr_ = library_->Function<decltype(&fido_assert_id_ptr)>("fido_assert_id_ptr");
    assert_id_len_ = library_->Function<decltype(&fido_assert_id_len)>("fido_assert_id_len");
    assert_user_id_ptr_ = library_->Function<decltype(&fido_assert_user_id_ptr)>("fido_assert_user_id_ptr");
    assert_user_id_len_ = library_->Function<decltype(&fido_assert_user_id_len)>("fido_assert_user_id_len");
    assert_free_ = library_->Function<decltype(&fido_assert_free)>("fido_assert_free");
    strerr_ = library_->Function<decltype(&fido_strerr)>("fido_strerr");
    // Runs after every lookup, so a library that lacks an entry point is not initialised.
    init(0);
}

} // namespace Tarnivex::Server
