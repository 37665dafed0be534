/*
 * Lets a test choose how security keys behave and then see what a ceremony did with them. The test
 * fills in FakeKey values and hands them to FakeFido2Library, which answers the library calls from
 * them. During the ceremony the test can watch the atomic members, for instance to cancel once a
 * key blinks. Afterwards it reads the record, and checks that the live counters are back at zero.
 */
#pragma once

// A device layer behind the libfido2 calls, for the ceremonies no real key can run here: keys with
// chosen abilities and answers, and a record of what the ceremony asked of them.

#include "server/securitykeys/Fido2Library.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The defaults describe a key that opens, supports FIDO2 and user verification, and answers at
// once with one assertion; a test changes only what it is about.
struct FakeKey {
    // Also what dev_open searches by: of two keys with the same path, the first that opens is
    // taken.
    std::string path = "/dev/hidraw0";
    bool opens = true;
    bool fido2 = true;
    bool hasUv = true;
    int code = FIDO_OK;
    std::size_t count = 1;
    // 0x45 is 0x40 for a byte string plus its length 5, six bytes in all. Content of another
    // length needs another first byte.
    QByteArray authData = QByteArray("\x45", 1) + QByteArray(5, 'a'); // CBOR byte string of 5 bytes
    QByteArray signature = "sig";
    QByteArray credentialId = "cred-1";
    QByteArray userId = "user-1";
    // The key blinks until the ceremony is cancelled, then answers cancelCode.
    bool blinkUntilCancelled = false;
    // Returned in place of code, and only when blinkUntilCancelled is set.
    int cancelCode = 0x2D;
};

class FakeFido2Library final : public Tarnivex::Server::Fido2Library {
public:
    // With present false, Initialise throws as if the shared library were not installed.
    explicit FakeFido2Library(std::vector<FakeKey> keys, bool present = true)
        : keys_(std::move(keys)), present_(present)
    {
    }

    // What the ceremony did, read after it ended.
    struct Record {
        std::string rp;
        QByteArray clientDataHash;
        std::vector<QByteArray> allowed;
        // Empty when assert_set_uv was not called, which differs from a call that passes a value.
        std::optional<fido_opt_t> uv;
        // Stays -1 until dev_set_timeout is called.
        int timeout = -1;
        bool asked = false;
        std::optional<std::string> pin;
        std::string usedPath;
        int cancels = 0;
    };
    // Nothing resets it: a second ceremony on the same library adds to allowed and cancels, and
    // keeps an earlier PIN if it gives none.
    Record record;
    // Atomic, so a test can read them while the ceremony runs on another thread.
    std::atomic<int> liveDevices{0}, openDevices{0}, liveAssertions{0}, liveLists{0};
    // Set under lock_ just before the wait and not cleared afterwards. A test that sees it can
    // cancel: dev_cancel gets the lock once the wait has begun.
    std::atomic<bool> blinking{false};

    fido_dev_info_t* dev_info_new(std::size_t) override;
    int dev_info_manifest(fido_dev_info_t*, std::size_t n, std::size_t* found) override;
    const fido_dev_info_t* dev_info_ptr(const fido_dev_info_t* list, std::size_t i) override;
    const char* dev_info_path(const fido_dev_info_t* info) override;
    void dev_info_free(fido_dev_info_t** list, std::size_t) override;
    fido_dev_t* dev_new() override;
    int dev_open(fido_dev_t* dev, const char* path) override;
    bool dev_is_fido2(const fido_dev_t* dev) override;
    bool dev_has_uv(const fido_dev_t* dev) override;
    int dev_set_timeout(fido_dev_t*, int milliseconds) override;
    int dev_get_assert(fido_dev_t* dev, fido_assert_t* assert, const char* pin) override;
    int dev_cancel(fido_dev_t* dev) override;
    int dev_close(fido_dev_t* dev) override;
    void dev_free(fido_dev_t** dev) override;
    fido_assert_t* assert_new() override;
    int assert_set_rp(fido_assert_t*, const char* rp) override;
    int assert_set_clientdata_hash(fido_assert_t*, const unsigned char* hash, std::size_t size) override;
    int assert_allow_cred(fido_assert_t*, const unsigned char* id, std::size_t size) override;
    int assert_set_uv(fido_assert_t*, fido_opt_t uv) override;
    std::size_t assert_count(const fido_assert_t* assert) override;
    const unsigned char* assert_authdata_ptr(const fido_assert_t* assert, std::size_t) override;
    std::size_t assert_authdata_len(const fido_assert_t* assert, std::size_t) override;
    const unsigned char* assert_sig_ptr(const fido_assert_t* assert, std::size_t) override;
    std::size_t assert_sig_len(const fido_assert_t* assert, std::size_t) override;
    const unsigned char* assert_id_ptr(const fido_assert_t* assert, std::size_t) override;
    std::size_t assert_id_len(const fido_assert_t* assert, std::size_t) override;
    const unsigned char* assert_user_id_ptr(const fido_assert_t* assert, std::size_t) override;
    std::size_t assert_user_id_len(const fido_assert_t* assert, std::size_t) override;
    void assert_free(fido_assert_t** assert) override;
    const char* strerr(int) override { return "erreur simulée"; }

    // Public so that the .cpp's file-local KeyOf, which is not a member, can name Assertion.
    struct Device;
    struct Assertion;

protected:
    void Initialise() override;

private:
    std::vector<FakeKey> keys_;
    bool present_;
    std::mutex lock_;
    std::condition_variable cancelled_;
};
