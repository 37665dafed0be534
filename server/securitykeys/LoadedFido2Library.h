/*
 * Forwards libfido2 calls to function pointers looked up at run time, so the program builds
 * against fido.h but does not link to the library. The constructor only stores the file name; the
 * inherited Probe triggers Initialise, which fills the pointers. The overrides do not test them,
 * so Probe must have returned true before any other call. After that the pointers are only read,
 * which lets ceremonies on several threads share one object.
 */
#pragma once

#include "server/securitykeys/Fido2Library.h"
#include "server/securitykeys/NativeLibrary.h"

#include <memory>
#include <string>

namespace Tarnivex::Server {

// libfido2 itself, loaded by its file name on the first probe.
class LoadedFido2Library final : public Fido2Library {
public:
    // Loads nothing yet: a wrong name shows up later, as a Probe that returns false.
    explicit LoadedFido2Library(std::string fileName = "libfido2.so.1") : fileName_(std::move(fileName)) {}

    // The process's one instance of the real library.
    static LoadedFido2Library& Shared();

    // The list has n slots and belongs to the caller, who returns it through dev_info_free with
    // the same n.
    fido_dev_info_t* dev_info_new(std::size_t n) override { return dev_info_new_(n); }
    // Fills at most n slots and writes the number used to `found`. No device at all is still a
    // success, with a count of zero.
    int dev_info_manifest(fido_dev_info_t* list, std::size_t n, std::size_t* found) override
    {
        return dev_info_manifest_(list, n, found);
    }
    // Points into the list, so it is not freed on its own.
    const fido_dev_info_t* dev_info_ptr(const fido_dev_info_t* list, std::size_t i) override
    {
        return dev_info_ptr_(list, i);
    }
    // The string also belongs to the list and ends with it.
    const char* dev_info_path(const fido_dev_info_t* info) override { return dev_info_path_(info); }
    // Takes the address of the caller's pointer and sets it to null.
    void dev_info_free(fido_dev_info_t** list, std::size_t n) override { dev_info_free_(list, n); }
    // Gives a handle that is not open yet, or null when memory runs out.
    fido_dev_t* dev_new() override { return dev_new_(); }
    // After a failed open the handle must still be freed, but not closed.
    int dev_open(fido_dev_t* dev, const char* path) override { return dev_open_(dev, path); }
    // The answer comes from what the key reported on opening, so ask only on an open device.
    bool dev_is_fido2(const fido_dev_t* dev) override { return dev_is_fido2_(dev); }
    bool dev_has_uv(const fido_dev_t* dev) override { return dev_has_uv_(dev); }
    // Applies to later calls on the device, so it has to come before dev_get_assert.
    int dev_set_timeout(fido_dev_t* dev, int milliseconds) override
    {
        return dev_set_timeout_(dev, milliseconds);
    }
    // Blocks the calling thread. A null pin means none is sent.
    int dev_get_assert(fido_dev_t* dev, fido_assert_t* assert, const char* pin) override
    {
        return dev_get_assert_(dev, assert, pin);
    }
    // Meant to be called from another thread while dev_get_assert blocks on the same device.
    int dev_cancel(fido_dev_t* dev) override { return dev_cancel_(dev); }
    int dev_close(fido_dev_t* dev) override { return dev_close_(dev); }
    void dev_free(fido_dev_t** dev) override { dev_free_(dev); }
    fido_assert_t* assert_new() override { return assert_new_(); }
    int assert_set_rp(fido_assert_t* assert, const char* rp) override { return assert_set_rp_(assert, rp); }
    // The hash is the SHA-256 of the client data, 32 bytes long; the data itself is not handed
    // over.
    int assert_set_clientdata_hash(fido_assert_t* assert, const unsigned char* hash,
                                   std::size_t size) override
    {
        return assert_set_clientdata_hash_(assert, hash, size);
    }
    // Adds one credential id per call, so a list takes repeated calls.
    int assert_allow_cred(fido_assert_t* assert, const unsigned char* id, std::size_t size) override
    {
        return assert_allow_cred_(assert, id, size);
    }
    int assert_set_uv(fido_assert_t* assert, fido_opt_t uv) override { return assert_set_uv_(assert, uv); }
    // The upper bound for the index i of the getters below.
    std::size_t assert_count(const fido_assert_t* assert) override { return assert_count_(assert); }
    // The bytes come wrapped in a CBOR byte string, which LinuxFido2::UnwrapAuthenticatorData
    // removes. Like the other assertion pointers, this one ends with assert_free.
    const unsigned char* assert_authdata_ptr(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_authdata_ptr_(assert, i);
    }
    // Counts the CBOR header too, so it is more than the length of the bare data.
    std::size_t assert_authdata_len(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_authdata_len_(assert, i);
    }
    const unsigned char* assert_sig_ptr(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_sig_ptr_(assert, i);
    }
    std::size_t assert_sig_len(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_sig_len_(assert, i);
    }
    const unsigned char* assert_id_ptr(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_id_ptr_(assert, i);
    }
    std::size_t assert_id_len(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_id_len_(assert, i);
    }
    const unsigned char* assert_user_id_ptr(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_user_id_ptr_(assert, i);
    }
    // Zero when the key returned no user id.
    std::size_t assert_user_id_len(const fido_assert_t* assert, std::size_t i) override
    {
        return assert_user_id_len_(assert, i);
    }
    void assert_free(fido_assert_t** assert) override { assert_free_(assert); }
    // The text is a constant of the library and must not be freed.
    const char* strerr(int code) override { return strerr_(code); }

protected:
    // Leave the call to Probe, which makes sure it runs once; a direct second call would load the
    // library again under pointers in use.
    void Initialise() override;

private:
    std::string fileName_;
    // Null until the first probe.
    std::unique_ptr<NativeLibrary> library_;
    // Taking each type from fido.h keeps the pointer in step with the declared signature: a
    // mismatch with the override that calls it fails to compile.
    decltype(&fido_dev_info_new) dev_info_new_ = nullptr;
    decltype(&fido_dev_info_manifest) dev_info_manifest_ = nullptr;
    decltype(&fido_dev_info_ptr) dev_info_ptr_ = nullptr;
    decltype(&fido_dev_info_path) dev_info_path_ = nullptr;
    decltype(&fido_dev_info_free) dev_info_free_ = nullptr;
    decltype(&fido_dev_new) dev_new_ = nullptr;
    decltype(&fido_dev_open) dev_open_ = nullptr;
    decltype(&fido_dev_is_fido2) dev_is_fido2_ = nullptr;
    decltype(&fido_dev_has_uv) dev_has_uv_ = nullptr;
    decltype(&fido_dev_set_timeout) dev_set_timeout_ = nullptr;
    decltype(&fido_dev_get_assert) dev_get_assert_ = nullptr;
    decltype(&fido_dev_cancel) dev_cancel_ = nullptr;
    decltype(&fido_dev_close) dev_close_ = nullptr;
    decltype(&fido_dev_free) dev_free_ = nullptr;
    decltype(&fido_assert_new) assert_new_ = nullptr;
    decltype(&fido_assert_set_rp) assert_set_rp_ = nullptr;
    decltype(&fido_assert_set_clientdata_hash) assert_set_clientdata_hash_ = nullptr;
    decltype(&fido_assert_allow_cred) assert_allow_cred_ = nullptr;
    decltype(&fido_assert_set_uv) assert_set_uv_ = nullptr;
    decltype(&fido_assert_count) assert_count_ = nullptr;
    decltype(&fido_assert_authdata_ptr) assert_authdata_ptr_ = nullptr;
    decltype(&fido_assert_authdata_len) assert_authdata_len_ = nullptr;
    decltype(&fido_assert_sig_ptr) assert_sig_ptr_ = nullptr;
    decltype(&fido_assert_sig_len) assert_sig_len_ = nullptr;
    decltype(&fido_assert_id_ptr) assert_id_ptr_ = nullptr;
    decltype(&fido_assert_id_len) assert_id_len_ = nullptr;
    decltype(&fido_assert_user_id_ptr) assert_user_id_ptr_ = nullptr;
    decltype(&fido_assert_user_id_len) assert_user_id_len_ = nullptr;
    decltype(&fido_assert_free) assert_free_ = nullptr;
    // Bound last, so it stays null when any earlier lookup throws.
    decltype(&fido_strerr) strerr_ = nullptr;
};

} // namespace Tarnivex::Server
