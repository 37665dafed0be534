/*
 * Builds the AES-GCM protector from a stored or newly created key, and shares one result across
 * the process. The first call to DefaultAsync does the work; calls that arrive meanwhile suspend
 * in a list and are resumed when it ends. A null protector is a lasting answer too: it means the
 * cipher or the key was unavailable, and later calls get it without another try.
 */
#include "server/storage/DataProtectors.h"

#include "server/storage/AesGcmDataProtector.h"

#include <openssl/evp.h>

#include <coroutine>
#include <vector>

namespace Tarnivex::Server {

namespace {

bool HasAesGcm()
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // Freeing null is allowed, and afterwards only the pointer's value is compared.
    EVP_CIPHER_free(cipher);
    return cipher != nullptr;
}

// The once-only state of the default protector; touched only from the UI thread.
struct DefaultState {
    bool started = false;
    bool ready = false;
    std::shared_ptr<const IDataProtector> protector;
    std::vector<std::coroutine_handle<>> waiters;
};

DefaultState& State()
{
    static DefaultState state;
    return state;
}

struct WaitForDefault {
    bool await_ready() const noexcept { return State().ready; }
    void await_suspend(std::coroutine_handle<> waiter) { State().waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<std::shared_ptr<const IDataProtector>>
DataProtectors::CreateAsync(SecretServiceKey::Options options)
{
    if (!HasAesGcm()) {
        co_return std::shared_ptr<const IDataProtector>();
    }
    std::optional<SecretBytes> key = co_await SecretServiceKey::GetOrCreateAsync(std::move(options));
    if (!key) {
        co_return std::shared_ptr<const IDataProtector>();
    }
    auto protector = std::make_shared<const AesGcmDataProtector>(key->span());
    key->Zero();
    co_return std::shared_ptr<const IDataProtector>(std::move(protector));
}

QCoro::Task<std::shared_ptr<const IDataProtector>> DataProtectors::DefaultAsync()
{
    DefaultState& state = State();
    if (!state.started) {
        // Set before the first suspension, or a second call would start another creation.
        state.started = true;
        auto created = co_await CreateAsync(SecretServiceKey::Options{});
        state.protector = std::move(created);
        // Ready is set before resuming, so that calls made by a resumed waiter pass straight
        // through; the exchange lets the loop run over a list that nothing else can change.
        state.ready = true;
        for (auto waiter : std::exchange(state.waiters, {})) {
            waiter.resume();
        }
    } else {
        co_await WaitForDefault{};
    }
    // QCoro 0.8 moves from `co_return state.protector`, emptying the shared one: return a copy.
    std::shared_ptr<const IDataProtector> protector = state.protector;
    co_return protector;
}

} // namespace Tarnivex::Server
