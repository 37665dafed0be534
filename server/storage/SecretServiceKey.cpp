// glib's headers first: they use identifiers that Qt's keywords would shadow.
#include <libsecret/secret.h>

#include "server/storage/SecretServiceKey.h"

#include "core/PostToMain.h"
#include "server/crypto/AesGcm.h"
#include "server/securitykeys/NativeLibrary.h"

#include <QDebug>
#include <QTimer>

#include <openssl/crypto.h>

#include <coroutine>
#include <map>
#include <memory>
#include <mutex>

namespace Tarnivex::Server {

namespace {

const char* const ItemLabel = "Kestova Console (clé de chiffrement locale)";

// The entry points this file needs, bound by name.
struct SecretApi {
    explicit SecretApi(const SecretServiceKey::Options& options)
        : secret(options.SecretLibrary), glib(options.GlibLibrary), gio(options.GioLibrary),
          gobject(options.GobjectLibrary)
    {
        lookupv = secret.Function<decltype(&secret_password_lookupv)>("secret_password_lookupv");
        lookupFinish =
            secret.Function<decltype(&secret_password_lookup_finish)>("secret_password_lookup_finish");
        storev = secret.Function<decltype(&secret_password_storev)>("secret_password_storev");
        storeFinish =
            secret.Function<decltype(&secret_password_store_finish)>("secret_password_store_finish");
        passwordFree = secret.Function<decltype(&secret_password_free)>("secret_password_free");
        hashTableNew = glib.Function<decltype(&g_hash_table_new)>("g_hash_table_new");
        hashTableInsert = glib.Function<decltype(&g_hash_table_insert)>("g_hash_table_insert");
        hashTableUnref = glib.Function<decltype(&g_hash_table_unref)>("g_hash_table_unref");
        errorFree = glib.Function<decltype(&g_error_free)>("g_error_free");
        strHash = glib.Function<GHashFunc>("g_str_hash");
        strEqual = glib.Function<GEqualFunc>("g_str_equal");
        cancellableNew = gio.Function<decltype(&g_cancellable_new)>("g_cancellable_new");
        cancellableCancel = gio.Function<decltype(&g_cancellable_cancel)>("g_cancellable_cancel");
        objectRef = gobject.Function<decltype(&g_object_ref)>("g_object_ref");
        objectUnref = gobject.Function<decltype(&g_object_unref)>("g_object_unref");
    }

    NativeLibrary secret, glib, gio, gobject;
    decltype(&secret_password_lookupv) lookupv;
    decltype(&secret_password_lookup_finish) lookupFinish;
    decltype(&secret_password_storev) storev;
    decltype(&secret_password_store_finish) storeFinish;
    decltype(&secret_password_free) passwordFree;
    decltype(&g_hash_table_new) hashTableNew;
    decltype(&g_hash_table_insert) hashTableInsert;
    decltype(&g_hash_table_unref) hashTableUnref;
    decltype(&g_error_free) errorFree;
    GHashFunc strHash;
    GEqualFunc strEqual;
    decltype(&g_cancellable_new) cancellableNew;
    decltype(&g_cancellable_cancel) cancellableCancel;
    decltype(&g_object_ref) objectRef;
    decltype(&g_object_unref) objectUnref;
};

// One pending GIO call, with everything libsecret reads while the call runs: it keeps pointers to a
// static schema (and to its name) instead of copying them, so the schema and the attribute table live
// in the call's state, not in the coroutine. The callback owns a reference to that state, so a coroutine
// that is gone by the time the call completes leaves nothing dangling; the cancellable stays alive until
// the callback ran. A call that outlives its time limit is cancelled and abandoned: the awaiting
// coroutine resumes with no result at once, because libsecret may keep waiting for the service well
// after the cancel.
class PendingCall {
public:
    PendingCall(const SecretApi& api, const QString& schemaName)
        : state_(std::make_shared<State>(api, schemaName.toUtf8()))
    {
    }

    const SecretSchema* Schema() const { return &state_->schema; }
    GHashTable* Attributes() const { return state_->attributes; }
    GCancellable* Cancellable() const { return state_->cancellable; }
    GAsyncReadyCallback Callback() const { return &PendingCall::Completed; }
    gpointer UserData() const { return new std::shared_ptr<State>(state_); }

    // Cancels the call after `limit` and lets the awaiting coroutine go on without a result.
    void ArmTimeLimit(QTimer& timer, std::chrono::milliseconds limit) const
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [state = state_] {
            state->api.cancellableCancel(state->cancellable);
            state->abandoned = true;
            // Resumed from the loop, not from inside the timer's signal: the coroutine destroys the timer.
            Core::PostToMain([state] {
                if (auto waiter = std::exchange(state->waiter, {})) {
                    waiter.resume();
                }
            });
        });
        timer.start(limit);
    }

    bool await_ready() const noexcept { return state_->result != nullptr || state_->abandoned; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state_->waiter = waiter; }
    // Null when the call was abandoned at its time limit.
    GAsyncResult* await_resume() const noexcept { return state_->abandoned ? nullptr : state_->result; }

private:
    struct State {
        State(const SecretApi& api, QByteArray name)
            : api(api), schemaName(std::move(name)), cancellable(api.cancellableNew()),
              attributes(api.hashTableNew(api.strHash, api.strEqual))
        {
            schema.name = schemaName.constData();
            schema.flags = SECRET_SCHEMA_NONE;
            schema.attributes[0] = {SecretServiceKey::UsageAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
            api.hashTableInsert(attributes, const_cast<char*>(SecretServiceKey::UsageAttribute),
                                const_cast<char*>(SecretServiceKey::UsageValue));
        }
        ~State()
        {
            if (result) {
                api.objectUnref(result);
            }
            api.hashTableUnref(attributes);
            api.objectUnref(cancellable);
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        const SecretApi& api;
        const QByteArray schemaName;
        SecretSchema schema{};
        GCancellable* cancellable;
        GHashTable* attributes;
        GAsyncResult* result = nullptr;
        bool abandoned = false;
        std::coroutine_handle<> waiter;
    };

    static void Completed(GObject*, GAsyncResult* result, gpointer userData)
    {
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(userData));
        std::shared_ptr<State> state = *holder;
        state->result = static_cast<GAsyncResult*>(state->api.objectRef(result));
        if (auto waiter = std::exchange(state->waiter, {})) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> state_;
};

QString TakeMessage(const SecretApi& api, GError* error)
{
    QString message = error && error->message && *error->message ? QString::fromUtf8(error->message)
                                                                 : QStringLiteral("erreur inconnue");
    if (error) {
        api.errorFree(error);
    }
    return message;
}

std::optional<SecretBytes> DecodeKey(const char* text)
{
    const QByteArray raw = QByteArray::fromRawData(text, static_cast<qsizetype>(qstrlen(text)));
    auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    std::optional<SecretBytes> key;
    if (decoded && decoded.decoded.size() == 32) {
        key.emplace(decoded.decoded.constData(), 32);
    }
    if (!decoded.decoded.isEmpty()) {
        OPENSSL_cleanse(decoded.decoded.data(), static_cast<size_t>(decoded.decoded.size()));
    }
    return key;
}

// The libraries stay loaded for the rest of the process once bound: GDBus keeps worker threads in them
// that outlive any one call.
const SecretApi& Bind(const SecretServiceKey::Options& options)
{
    static std::mutex lock;
    static auto* bound = new std::map<std::string, std::unique_ptr<SecretApi>>();
    const std::string key = options.SecretLibrary + '\n' + options.GlibLibrary + '\n' + options.GioLibrary +
                            '\n' + options.GobjectLibrary;
    std::lock_guard guard(lock);
    auto& slot = (*bound)[key];
    if (!slot) {
        slot = std::make_unique<SecretApi>(options);
    }
    return *slot;
}

} // namespace

QCoro::Task<std::optional<SecretBytes>> SecretServiceKey::GetOrCreateAsync(Options options)
{
    const SecretApi* api = nullptr;
    try {
        api = &Bind(options);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Trousseau indisponible (libsecret absente) : ") +
                                    QString::fromUtf8(error.what());
        co_return std::nullopt;
    }

    {
        PendingCall lookup(*api, options.SchemaName);
        QTimer limit;
        lookup.ArmTimeLimit(limit, options.TimeLimit);
        api->lookupv(lookup.Schema(), lookup.Attributes(), lookup.Cancellable(), lookup.Callback(),
                     lookup.UserData());
        GAsyncResult* result = co_await lookup;
        if (!result) {
            qWarning().noquote() << QStringLiteral("Trousseau indisponible : pas de réponse du service.");
            co_return std::nullopt;
        }
        GError* error = nullptr;
        char* password = api->lookupFinish(result, &error);
        if (error) {
            if (password) {
                api->passwordFree(password);
            }
            qWarning().noquote() << QStringLiteral("Trousseau indisponible : ") + TakeMessage(*api, error);
            co_return std::nullopt;
        }
        if (password) {
            std::optional<SecretBytes> key = DecodeKey(password);
            api->passwordFree(password);
            if (key) {
                co_return key;
            }
        }
    }

    // Nothing usable is stored: a new key replaces whatever the item held.
    SecretBytes key(32);
    try {
        AesGcm::Random(key.data(), key.size());
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Clé non enregistrée dans le trousseau : ") +
                                    QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    QByteArray encoded = QByteArray::fromRawData(reinterpret_cast<const char*>(key.data()), 32).toBase64();
    PendingCall store(*api, options.SchemaName);
    QTimer limit;
    store.ArmTimeLimit(limit, options.TimeLimit);
    api->storev(store.Schema(), store.Attributes(), nullptr, ItemLabel, encoded.constData(),
                store.Cancellable(), store.Callback(), store.UserData());
    // libsecret has taken its own copy of the secret by now.
    OPENSSL_cleanse(encoded.data(), static_cast<size_t>(encoded.size()));
    GAsyncResult* result = co_await store;
    if (!result) {
        key.Zero();
        qWarning().noquote() << QStringLiteral(
            "Clé non enregistrée dans le trousseau : pas de réponse du service.");
        co_return std::nullopt;
    }
    GError* error = nullptr;
    if (!api->storeFinish(result, &error)) {
        const QString reason = error ? TakeMessage(*api, error) : QStringLiteral("refus");
        key.Zero();
        qWarning().noquote() << QStringLiteral("Clé non enregistrée dans le trousseau : ") + reason;
        co_return std::nullopt;
    }
    if (error) {
        api->errorFree(error);
    }
    co_return std::optional<SecretBytes>(std::move(key));
}

} // namespace Tarnivex::Server
