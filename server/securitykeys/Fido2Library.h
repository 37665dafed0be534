#pragma once

#include <fido.h>

#include <cstddef>
#include <mutex>
#include <optional>

namespace Tarnivex::Server {

// The libfido2 entry points a security-key ceremony uses, one virtual per C function with the C
// signature. LoadedFido2Library binds the real library by name; a test can put a device layer of its
// own behind the same calls.
class Fido2Library {
public:
    virtual ~Fido2Library() = default;

    // The one-time probe: binds the library and calls fido_init(0). Thread-safe; every caller gets the
    // one cached result. A failure writes one trace line.
    bool Probe();

    virtual fido_dev_info_t* dev_info_new(std::size_t n) = 0;
    virtual int dev_info_manifest(fido_dev_info_t* list, std::size_t n, std::size_t* found) = 0;
    virtual const fido_dev_info_t* dev_info_ptr(const fido_dev_info_t* list, std::size_t i) = 0;
    virtual const char* dev_info_path(const fido_dev_info_t* info) = 0;
    virtual void dev_info_free(fido_dev_info_t** list, std::size_t n) = 0;
    virtual fido_dev_t* dev_new() = 0;
    virtual int dev_open(fido_dev_t* dev, const char* path) = 0;
    virtual bool dev_is_fido2(const fido_dev_t* dev) = 0;
    virtual bool dev_has_uv(const fido_dev_t* dev) = 0;
    virtual int dev_set_timeout(fido_dev_t* dev, int milliseconds) = 0;
    virtual int dev_get_assert(fido_dev_t* dev, fido_assert_t* assert, const char* pin) = 0;
    virtual int dev_cancel(fido_dev_t* dev) = 0;
    virtual int dev_close(fido_dev_t* dev) = 0;
    virtual void dev_free(fido_dev_t** dev) = 0;
    virtual fido_assert_t* assert_new() = 0;
    virtual int assert_set_rp(fido_assert_t* assert, const char* rp) = 0;
    virtual int assert_set_clientdata_hash(fido_assert_t* assert, const unsigned char* hash,
                                           std::size_t size) = 0;
    virtual int assert_allow_cred(fido_assert_t* assert, const unsigned char* id, std::size_t size) = 0;
    virtual int assert_set_uv(fido_assert_t* assert, fido_opt_t uv) = 0;
    virtual std::size_t assert_count(const fido_assert_t* assert) = 0;
    virtual const unsigned char* assert_authdata_ptr(const fido_assert_t* assert, std::size_t i) = 0;
    virtual std::size_t assert_authdata_len(const fido_assert_t* assert, std::size_t i) = 0;
    virtual const unsigned char* assert_sig_ptr(const fido_assert_t* assert, std::size_t i) = 0;
    virtual std::size_t assert_sig_len(const fido_assert_t* assert, std::size_t i) = 0;
    virtual const unsigned char* assert_id_ptr(const fido_assert_t* assert, std::size_t i) = 0;
    virtual std::size_t assert_id_len(const fido_assert_t* assert, std::size_t i) = 0;
    virtual const unsigned char* assert_user_id_ptr(const fido_assert_t* assert, std::size_t i) = 0;
    virtual std::size_t assert_user_id_len(const fido_assert_t* assert, std::size_t i) = 0;
    virtual void assert_free(fido_assert_t** assert) = 0;
    virtual const char* strerr(int code) = 0;

protected:
    // Binds what is needed and calls fido_init(0); throws std::runtime_error when the library or an
    // entry point is missing.
    virtual void Initialise() = 0;

private:
    std::once_flag probed_;
    bool available_ = false;
};

} // namespace Tarnivex::Server
