#include "RtcLoop.h"

#include "BuildConfig.h"
#include "core/Trace.h"

#include <filesystem>
#include <memory>

#include <pthread.h>
#include <unistd.h>

namespace Tarnivex::Transport::Native {

namespace {
constexpr std::size_t MaxQueuedBytes = 64u << 20;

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
        // A registry of our own, so that the user's is not rewritten back and forth between two sctp plugins.
        if (!g_getenv("GST_REGISTRY")) {
            const auto registry =
                std::filesystem::path(g_get_user_cache_dir()) / "kestova-console" / "gstreamer-1.0";
            std::filesystem::create_directories(registry, error);
            g_setenv("GST_REGISTRY", (registry / "registry.bin").c_str(), TRUE);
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
}

void RtcLoop::Post(std::function<void()> work, std::size_t bytes)
{
    std::unique_lock lock(mutex_);
    if (bytes > 0 && !OnLoopThread())
        drained_.wait_for(lock, std::chrono::seconds(1),
                          [&] { return queuedBytes_ + bytes <= MaxQueuedBytes; });
    queue_.emplace_back(std::move(work), bytes);
    queuedBytes_ += bytes;
    if (!scheduled_) {
        scheduled_ = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &RtcLoop::Drain, this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }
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
