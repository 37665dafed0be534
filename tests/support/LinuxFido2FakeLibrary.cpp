/*
 * Plays libfido2 with keys held in memory: the opaque library handles are this file's own structs,
 * cast back and forth. A ceremony lists the keys, opens one by its path and asks it for an
 * assertion; that call ties the key to the assertion, and the assert getters then read their
 * answers straight from the key. What is asked goes into one shared record, and the live counters
 * rise and fall with each new and free. A blinking key blocks its caller until another thread
 * cancels the device, with one mutex and condition variable between them.
 */
#include "LinuxFido2FakeLibrary.h"

#include <stdexcept>

// The key stays null until dev_open succeeds, and the ability queries and dev_get_assert use it
// unchecked. A cancel is not reset, so one that comes before the assertion ends its wait at once.
struct FakeFido2Library::Device {
    const FakeKey* key = nullptr;
    bool open = false;
    bool cancelled = false;
};

// The key is null until dev_get_assert sets it, so the getters may be called only after that.
struct FakeFido2Library::Assertion {
    const FakeKey* key = nullptr;
};

namespace {
// The device list is the library itself: its entries are the indexes of the keys.
struct List {
    // Point into the library's own keys, which do not change after construction, so they stay
    // valid even when the list is freed.
    std::vector<const FakeKey*> keys;
};
} // namespace

void FakeFido2Library::Initialise()
{
    if (!present_) {
        throw std::runtime_error("libfido2.so.1: cannot open shared object file: No such file or directory");
    }
}

fido_dev_info_t* FakeFido2Library::dev_info_new(std::size_t)
{
    ++liveLists;
    return reinterpret_cast<fido_dev_info_t*>(new List{});
}

int FakeFido2Library::dev_info_manifest(fido_dev_info_t* list, std::size_t n, std::size_t* found)
{
    auto* l = reinterpret_cast<List*>(list);
    // By reference, since the address of the key is kept. With three keys and n = 2, two are
    // listed and found is 2.
    for (const FakeKey& key : keys_) {
        if (l->keys.size() < n) {
            l->keys.push_back(&key);
        }
    }
    *found = l->keys.size();
    return FIDO_OK;
}

const fido_dev_info_t* FakeFido2Library::dev_info_ptr(const fido_dev_info_t* list, std::size_t i)
{
    // The entry handed out is the key itself, not a List. An index past the end throws
    // std::out_of_range.
    return reinterpret_cast<const fido_dev_info_t*>(reinterpret_cast<const List*>(list)->keys.at(i));
}

const char* FakeFido2Library::dev_info_path(const fido_dev_info_t* info)
{
    return reinterpret_cast<const FakeKey*>(info)->path.c_str();
}

void FakeFido2Library::dev_info_free(fido_dev_info_t** list, std::size_t)
{
    delete reinterpret_cast<List*>(*list);
    *list = nullptr;
    --liveLists;
}

fido_dev_t* FakeFido2Library::dev_new()
{
    ++liveDevices;
    return reinterpret_cast<fido_dev_t*>(new Device{});
}

// A key with opens false is passed over like an unknown path. Both give FIDO_ERR_INTERNAL and
// leave the device without a key.
int FakeFido2Library::dev_open(fido_dev_t* dev, const char* path)
{
    auto* d = reinterpret_cast<Device*>(dev);
    for (const FakeKey& key : keys_) {
        if (key.path == path && key.opens) {
            d->key = &key;
            d->open = true;
            ++openDevices;
            return FIDO_OK;
        }
    }
    return FIDO_ERR_INTERNAL;
}

bool FakeFido2Library::dev_is_fido2(const fido_dev_t* dev)
{
    return reinterpret_cast<const Device*>(dev)->key->fido2;
}

bool FakeFido2Library::dev_has_uv(const fido_dev_t* dev)
{
    return reinterpret_cast<const Device*>(dev)->key->hasUv;
}

// Only recorded: a blinking key waits without a time limit, whatever is set here.
int FakeFido2Library::dev_set_timeout(fido_dev_t*, int milliseconds)
{
    record.timeout = milliseconds;
    return FIDO_OK;
}

int FakeFido2Library::dev_get_assert(fido_dev_t* dev, fido_assert_t* assert, const char* pin)
{
    auto* d = reinterpret_cast<Device*>(dev);
    record.asked = true;
    record.usedPath = d->key->path;
    // A null PIN leaves the record unset, which keeps "no PIN given" apart from an empty one.
    if (pin) {
        record.pin = pin;
    }
    // Done before the wait and whatever the result code, so the getters have a key to read even
    // after a failure.
    reinterpret_cast<Assertion*>(assert)->key = d->key;
    if (d->key->blinkUntilCancelled) {
        std::unique_lock guard(lock_);
        blinking = true;
        // The wait releases the lock, which lets dev_cancel in. The flag is checked under the
        // lock, so a cancel just before the wait is not missed.
        cancelled_.wait(guard, [d] { return d->cancelled; });
        return d->key->cancelCode;
    }
    return d->key->code;
}

// Comes from another thread while dev_get_assert blocks. Cancelling a device that is not open
// throws, so that a ceremony which cancels too late shows up in the test.
int FakeFido2Library::dev_cancel(fido_dev_t* dev)
{
    auto* d = reinterpret_cast<Device*>(dev);
    std::lock_guard guard(lock_);
    if (!d->open) {
        throw std::logic_error("cancel on a closed device");
    }
    ++record.cancels;
    d->cancelled = true;
    // All devices share one condition variable: waking a single waiter could pick another
    // device's, which would go back to sleep.
    cancelled_.notify_all();
    return FIDO_OK;
}

int FakeFido2Library::dev_close(fido_dev_t* dev)
{
    // The same lock as dev_cancel, so a cancel sees the device either still open or already
    // closed.
    std::lock_guard guard(lock_);
    reinterpret_cast<Device*>(dev)->open = false;
    --openDevices;
    return FIDO_OK;
}

// Does not close the device: one freed while open leaves openDevices above zero.
void FakeFido2Library::dev_free(fido_dev_t** dev)
{
    delete reinterpret_cast<Device*>(*dev);
    *dev = nullptr;
    --liveDevices;
}

fido_assert_t* FakeFido2Library::assert_new()
{
    ++liveAssertions;
    return reinterpret_cast<fido_assert_t*>(new Assertion{});
}

int FakeFido2Library::assert_set_rp(fido_assert_t*, const char* rp)
{
    record.rp = rp;
    return FIDO_OK;
}

int FakeFido2Library::assert_set_clientdata_hash(fido_assert_t*, const unsigned char* hash, std::size_t size)
{
    record.clientDataHash = QByteArray(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(size));
    return FIDO_OK;
}

int FakeFido2Library::assert_allow_cred(fido_assert_t*, const unsigned char* id, std::size_t size)
{
    // Copies the id and appends it, so the record keeps the order of the calls. The list belongs
    // to the library, not to this assertion.
    record.allowed.emplace_back(reinterpret_cast<const char*>(id), static_cast<qsizetype>(size));
    return FIDO_OK;
}

int FakeFido2Library::assert_set_uv(fido_assert_t*, fido_opt_t uv)
{
    record.uv = uv;
    return FIDO_OK;
}

namespace {
const FakeKey& KeyOf(const fido_assert_t* assert)
{
    return *reinterpret_cast<const FakeFido2Library::Assertion*>(assert)->key;
}
const unsigned char* Bytes(const QByteArray& b)
{
    // An empty QByteArray still has a non-null constData(), so null is returned explicitly to go
    // with the length 0.
    return b.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(b.constData());
}
} // namespace

// The count is whatever the key says, while the getters ignore their index: with a count of 2,
// both assertions read the same.
std::size_t FakeFido2Library::assert_count(const fido_assert_t* assert)
{
    return KeyOf(assert).count;
}
const unsigned char* FakeFido2Library::assert_authdata_ptr(const fido_assert_t* assert, std::size_t)
{
    return Bytes(KeyOf(assert).authData);
}
std::size_t FakeFido2Library::assert_authdata_len(const fido_assert_t* assert, std::size_t)
{
    return static_cast<std::size_t>(KeyOf(assert).authData.size());
}
const unsigned char* FakeFido2Library::assert_sig_ptr(const fido_assert_t* assert, std::size_t)
{
    return Bytes(KeyOf(assert).signature);
}
std::size_t FakeFido2Library::assert_sig_len(const fido_assert_t* assert, std::size_t)
{
    return static_cast<std::size_t>(KeyOf(assert).signature.size());
}
const unsigned char* FakeFido2Library::assert_id_ptr(const fido_assert_t* assert, std::size_t)
{
    return Bytes(KeyOf(assert).credentialId);
}
std::size_t FakeFido2Library::assert_id_len(const fido_assert_t* assert, std::size_t)
{
    return static_cast<std::size_t>(KeyOf(assert).credentialId.size());
}
const unsigned char* FakeFido2Library::assert_user_id_ptr(const fido_assert_t* assert, std::size_t)
{
    return Bytes(KeyOf(assert).userId);
}
std::size_t FakeFido2Library::assert_user_id_len(const fido_assert_t* assert, std::size_t)
{
    return static_cast<std::size_t>(KeyOf(assert).userId.size());
}

void FakeFido2Library::assert_free(fido_assert_t** assert)
{
    delete reinterpret_cast<Assertion*>(*assert);
    *assert = nullptr;
    --liveAssertions;
}
