#include "RtcLoop.h"

#include "BuildConfig.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <pthread.h>
#include <unistd.h>

namespace Tarnivex::Transport::Native {

namespace {

bool HasSctpPlugin(const std::filesystem::path& folder)
{
    std::error_code error;
    return !folder.empty() && std::filesystem::exists(folder / "libgstsctp.so", error);
}

struct PromiseWait {
    std::mutex mutex;
    std::condition_variable done;
    bool replied = false;
};

// A promise whose reply goes on to the loop (RtcLoop::Chain). Its members are touched on the loop only.
struct PendingReply {
    GstPromise* promise = nullptr; // our reference, given back once `then` has run
    GSource* timer = nullptr;
    bool finished = false;
    std::function<void(GstPromise*)> then;

    static void Finish(const std::shared_ptr<PendingReply>& pending, bool replied)
    {
        if (pending->finished)
            return;
        pending->finished = true;
        if (pending->timer) {
            g_source_destroy(pending->timer);
            g_source_unref(pending->timer);
            pending->timer = nullptr;
        }
        GstPromise* promise = pending->promise;
        if (!replied)
            gst_promise_interrupt(promise);
        const bool ok = replied && gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
        auto then = std::move(pending->then);
        try {
            then(ok ? promise : nullptr);
        } catch (...) {
            Core::UnexpectedErrors::ReportTask(std::current_exception());
        }
        gst_promise_unref(promise);
    }
};

using PendingHandle = std::shared_ptr<PendingReply>;

void DeletePending(gpointer data)
{
    delete static_cast<PendingHandle*>(data);
}
} // namespace

std::string RtcLoop::SctpPluginFolder()
{
    // Beside the program (the desktop image carries it in lib/), else where the build installed it.
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = exe.parent_path().parent_path() / "lib" / "kestova" / "gstreamer-1.0";
        if (HasSctpPlugin(beside))
            return beside.string();
    }
    // Where scripts/install-deps.sh installs the sctp plugin rebuilt to join a message's pieces.
    const std::filesystem::path built = BuildConfig::GstPluginDir;
    if (HasSctpPlugin(built))
        return built.string();
    return {};
}

RtcLoop& RtcLoop::Instance()
{
    static RtcLoop* loop = new RtcLoop(); // lives until the process ends: callbacks may still arrive at exit
    return *loop;
}

RtcLoop::RtcLoop()
{
    // A plugin of the same name earlier on GST_PLUGIN_PATH wins over the system's; only this process sees it.
    const auto folder = SctpPluginFolder();
    std::error_code error;
    if (!folder.empty() && gst_is_initialized())
        Core::Trace(
            QStringLiteral("WebRTC : GStreamer a démarré avant la liaison ; le greffon sctp de %1 n'est pas "
                           "chargé et les messages de plus de 64 Kio arriveront en morceaux.")
                .arg(QString::fromStdString(folder)));
    if (!folder.empty()) {
        const char* current = g_getenv("GST_PLUGIN_PATH");
        std::string path = folder;
        if (current && *current)
            path += std::string(":") + current;
        g_setenv("GST_PLUGIN_PATH", path.c_str(), TRUE);
        // A registry of our own, so that the user's is not rewritten back and forth between two sctp plugins;
        // named after the plugin's folder, so that two installs (or builds) never share one either.
        if (!g_getenv("GST_REGISTRY")) {
            const auto registry =
                std::filesystem::path(g_get_user_cache_dir()) / "kestova-console" / "gstreamer-1.0";
            std::filesystem::create_directories(registry, error);
            const auto name = "registry-" + std::to_string(std::hash<std::string>{}(folder)) + ".bin";
            g_setenv("GST_REGISTRY", (registry / name).c_str(), TRUE);
        }
    }
    gst_init(nullptr, nullptr);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex started;
    std::condition_variable ready;
    bool running = false;
    thread_ = std::thread([&] {
        pthread_setname_np(pthread_self(), "rtc-boucle");
        g_main_context_push_thread_default(context_);
        {
            std::lock_guard lock(started);
            threadId_ = std::this_thread::get_id();
            running = true;
        }
        ready.notify_all();
        g_main_loop_run(loop_);
    });
    std::unique_lock lock(started);
    ready.wait(lock, [&] { return running; });
    thread_.detach();

    // OpenSSL tears itself down in a handler that exit() runs; handlers run in the reverse order of their
    // registration, so starting it before ours makes our wait run first. Its configuration is read here too:
    // read on the certificate's thread, its getenv would race with any setenv of the process.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // So are OpenSSL's provider and the dtls plugin, which read the environment as they load: the thread
    // only makes the key.
    EVP_PKEY_CTX_free(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (GstElementFactory* factory = gst_element_factory_find("dtlsdec")) {
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gst_object_unref(loaded);
        gst_object_unref(factory);
    }
    std::atexit(&RtcLoop::WaitAtExit);
    certificateThread_ = std::thread([this] { MakeCertificate(); });
}

void RtcLoop::MakeCertificate()
{
    pthread_setname_np(pthread_self(), "rtc-certificat");
    // A dtlsdec without a certificate of its own takes the process's generated one, making it first.
    if (GstElement* decoder = gst_element_factory_make("dtlsdec", nullptr))
        gst_object_unref(decoder);
    else
        Core::Trace(QStringLiteral("WebRTC : l'élément dtlsdec manque ; le certificat DTLS sera fait à la "
                                   "première offre."));
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(stepsMutex_);
        certificateReady_ = true;
        waiting.swap(afterCertificate_);
    }
    stepsChanged_.notify_all();
    for (auto& work : waiting)
        Post(std::move(work));
}

void RtcLoop::AfterCertificate(std::function<void()> work)
{
    {
        std::lock_guard lock(stepsMutex_);
        if (!certificateReady_) {
            afterCertificate_.push_back(std::move(work));
            return;
        }
    }
    Post(std::move(work));
}

void RtcLoop::BeginStep()
{
    std::lock_guard lock(stepsMutex_);
    ++steps_;
}

void RtcLoop::EndStep()
{
    {
        std::lock_guard lock(stepsMutex_);
        --steps_;
    }
    stepsChanged_.notify_all();
}

void RtcLoop::WaitAtExit()
{
    auto& loop = Instance();
    std::unique_lock lock(loop.stepsMutex_);
    if (!loop.stepsChanged_.wait_for(lock, ExitWait,
                                     [&] { return loop.certificateReady_ && loop.steps_ == 0; }))
        Core::Trace(
            QStringLiteral("WebRTC : sortie avec %1 étape(s) de description en cours.").arg(loop.steps_));
    // The thread's own end gives OpenSSL's state of that thread back; it has nothing left to do once the
    // certificate exists.
    const bool ready = loop.certificateReady_;
    lock.unlock();
    if (ready && loop.certificateThread_.joinable())
        loop.certificateThread_.join();
}

void RtcLoop::Chain(std::function<void(GstPromise*)> emit, std::chrono::milliseconds limit,
                    std::function<void(GstPromise*)> then)
{
    auto pending = std::make_shared<PendingReply>();
    pending->then = std::move(then);
    pending->promise = gst_promise_new_with_change_func(
        [](GstPromise*, gpointer data) {
            // On webrtcbin's thread: only hand over.
            PendingHandle pending = *static_cast<PendingHandle*>(data);
            Instance().Post([pending] { PendingReply::Finish(pending, true); });
        },
        new PendingHandle(pending), &DeletePending);
    Post([this, pending, limit] {
        if (pending->finished)
            return;
        pending->timer = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(
            pending->timer,
            [](gpointer data) -> gboolean {
                PendingHandle pending = *static_cast<PendingHandle*>(data);
                PendingReply::Finish(pending, false);
                return G_SOURCE_REMOVE;
            },
            new PendingHandle(pending), &DeletePending);
        g_source_attach(pending->timer, context_);
    });
    emit(pending->promise);
}

bool RtcLoop::Post(std::function<void()> work, std::size_t bytes)
{
    std::unique_lock lock(mutex_);
    if (bytes > 0 && !OnLoopThread() &&
        !drained_.wait_for(lock, FullQueueWait, [&] { return queuedBytes_ + bytes <= MaxQueuedBytes; })) {
        const auto queued = queuedBytes_;
        lock.unlock();
        Core::Trace(
            QStringLiteral("WebRTC : file de rappels pleine (%1 octets en attente) ; le message de %2 "
                           "octets est abandonné.")
                .arg(queued)
                .arg(bytes));
        return false;
    }
    queue_.emplace_back(std::move(work), bytes);
    queuedBytes_ += bytes;
    if (!scheduled_) {
        scheduled_ = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &RtcLoop::Drain, this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }
    return true;
}

gboolean RtcLoop::Drain(gpointer self)
{
    auto* loop = static_cast<RtcLoop*>(self);
    for (;;) {
        std::pair<std::function<void()>, std::size_t> item;
        {
            std::lock_guard lock(loop->mutex_);
            if (loop->queue_.empty()) {
                loop->scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            item = std::move(loop->queue_.front());
            loop->queue_.pop_front();
        }
        try {
            item.first();
        } catch (...) {
            // A callback's failure never reaches GLib; the peers guard their own code as well.
            Core::UnexpectedErrors::ReportTask(std::current_exception());
        }
        if (item.second > 0) {
            std::lock_guard lock(loop->mutex_);
            loop->queuedBytes_ -= item.second;
            loop->drained_.notify_all();
        }
    }
}

GstPromise* RtcLoop::WaitPromise(const std::function<void(GstPromise*)>& emit,
                                 std::chrono::milliseconds limit)
{
    auto wait = std::make_shared<PromiseWait>();
    auto* keep = new std::shared_ptr<PromiseWait>(wait);
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise*, gpointer data) {
            auto& state = *static_cast<std::shared_ptr<PromiseWait>*>(data);
            std::lock_guard lock(state->mutex);
            state->replied = true;
            state->done.notify_all();
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<PromiseWait>*>(data); });
    emit(promise);
    bool replied;
    {
        std::unique_lock lock(wait->mutex);
        replied = wait->done.wait_for(lock, limit, [&] { return wait->replied; });
    }
    if (!replied || gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        gst_promise_interrupt(promise);
        gst_promise_unref(promise);
        return nullptr;
    }
    return promise;
}

} // namespace Tarnivex::Transport::Native
