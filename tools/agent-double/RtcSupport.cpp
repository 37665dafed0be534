/*
 * Prepares GStreamer and its webrtcbin element for a peer connection. InitGstreamer has to run
 * before the functions that touch GStreamer objects, since it sets the environment that gst_init
 * reads. Call turns an asynchronous promise into a bounded wait, the ICE functions limit which
 * local addresses are offered, and the SDP functions read, edit and parse description text. Apart
 * from the process environment and GStreamer's own registry, no state is shared between calls.
 */
#include "RtcSupport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Tarnivex::AgentDouble {

std::string InitGstreamer(const std::string& registryFile)
{
    std::string path = ConsolePluginDir;
    // An existing path is kept behind the console's folder, as in console:old, so plugins named
    // there can still be found.
    if (const char* old = std::getenv("GST_PLUGIN_PATH"); old && *old)
        path += std::string(":") + old;
    // Both variables must be set before gst_init, which scans the plugin path and opens the
    // registry.
    setenv("GST_PLUGIN_PATH", path.c_str(), 1);
    if (!registryFile.empty())
        setenv("GST_REGISTRY", registryFile.c_str(), 1);
    gst_init(nullptr, nullptr);
    std::string file;
    // The lookup returns a reference that is released below. The file name belongs to the plugin,
    // so it is copied first; without an sctp plugin the result stays empty.
    if (GstPlugin* sctp = gst_registry_find_plugin(gst_registry_get(), "sctp")) {
        if (const gchar* f = gst_plugin_get_filename(sctp))
            file = f;
        gst_object_unref(sctp);
    }
    return file;
}

std::string RegistryFile()
{
    const std::filesystem::path folder =
        std::filesystem::path(g_get_user_cache_dir()) / "kestova-agent-double";
    // With an error code the call does not throw, so a path is returned even when the folder
    // cannot be made.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string name =
        "registry-" + std::to_string(std::hash<std::string>{}(ConsolePluginDir)) + ".bin";
    return (folder / name).string();
}

namespace {
// State shared by the waiting thread and the thread that completes the promise; Done is read and
// written under Lock.
struct PromiseWait {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
};
} // namespace

Structure Call(const std::function<void(GstPromise*)>& emit, std::chrono::milliseconds limit)
{
    // The promise owns this heap-allocated shared_ptr and deletes it when it is freed, while the
    // caller holds a second one. The wait state therefore lives as long as either side needs it,
    // even if the promise outlives this call after a time-out.
    auto* wait = new std::shared_ptr<PromiseWait>(std::make_shared<PromiseWait>());
    std::shared_ptr<PromiseWait> mine = *wait;
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise*, gpointer data) {
            auto& w = *static_cast<std::shared_ptr<PromiseWait>*>(data);
            const std::lock_guard lock(w->Lock);
            w->Done = true;
            w->Changed.notify_all();
        },
        wait, [](gpointer data) { delete static_cast<std::shared_ptr<PromiseWait>*>(data); });
    emit(promise);
    bool done = false;
    {
        std::unique_lock lock(mine->Lock);
        // The predicate covers a reply that came before the wait began, and spurious wake-ups.
        done = mine->Changed.wait_for(lock, limit, [&] { return mine->Done; });
    }
    Structure result;
    if (!done) {
        // The lock is released by now, and has to be: interrupting a pending promise runs the
        // change function on this thread, which takes the same mutex.
        gst_promise_interrupt(promise);
    } else if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        // A reply without a structure still counts as success, so it becomes an empty structure;
        // null is kept for failure. The reply belongs to the promise and is copied before the
        // unref.
        if (!reply)
            result.reset(gst_structure_new_empty("reply"));
        else if (!gst_structure_has_field(reply, "error"))
            result.reset(gst_structure_copy(reply));
    }
    gst_promise_unref(promise);
    return result;
}

std::string WithMaxMessageSize(const std::string& sdp, int size)
{
    std::istringstream in(sdp);
    std::string line;
    std::string out;
    bool application = false;
    // Ends the current section, adding the size line if it was an application section. It runs at
    // each "m=" line and once after the loop, because the last section has no following "m=" line
    // to close it.
    auto close = [&] {
        if (application)
            out += "a=max-message-size:" + std::to_string(size) + "\r\n";
        application = false;
    };
    while (std::getline(in, line)) {
        // Lines may end in CRLF or LF; the carriage return is cut here and every line is written
        // back with CRLF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            close();
            application = line.rfind("m=application", 0) == 0;
        }
        // Old size lines are dropped wherever they stand, so a section announcing 65536 ends up
        // with just the new value as its last line.
        if (line.rfind("a=max-message-size:", 0) == 0)
            continue;
        out += line + "\r\n";
    }
    close();
    return out;
}

std::optional<int> AnnouncedMaxMessageSize(const std::string& sdp)
{
    const std::string key = "a=max-message-size:";
    const auto at = sdp.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    // Reading stops at the first character that is not a digit, here the line end; text that is no
    // number gives 0.
    return std::atoi(sdp.c_str() + at + key.size());
}

namespace {
// UDP host candidates on the given addresses only, and connectivity checks that see a lost peer.
void UseHostAddresses(GstElement* webrtc, const std::vector<std::string>& addresses)
{
    GObject* ice = nullptr;
    // The property read hands over a reference, released at the end.
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    for (const auto& address : addresses) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
    }
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    // Looked up first because not every ICE agent has this property, and setting an unknown one
    // makes GLib warn.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "keepalive-conncheck"))
        g_object_set(ice, "keepalive-conncheck", TRUE, nullptr);
    g_object_unref(ice);
}
} // namespace

std::vector<std::string> HostAddresses()
{
    std::vector<std::string> addresses{"127.0.0.1"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&a))
                continue; // needs a scope, and a remote computer's link-local address is never reached
            inet_ntop(AF_INET6, &a, text, sizeof text);
        } else {
            // Other families, such as link-layer entries, have no IP address to offer.
            continue;
        }
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

void UseHostIce(GstElement* webrtc)
{
    UseHostAddresses(webrtc, HostAddresses());
}

void UseLoopbackIce(GstElement* webrtc)
{
    UseHostAddresses(webrtc, {"127.0.0.1"});
}

std::string LocalDescriptionAfterGathering(GstElement* webrtc, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        GstWebRTCICEGatheringState state{};
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        // The state is tested before the clock, so gathering that is already complete ends the
        // loop at once. After a time-out the description is still read, with the candidates
        // gathered so far.
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    // An empty string means that no local description was set.
    if (!local)
        return {};
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return sdp;
}

GstWebRTCSessionDescription* ParseDescription(const std::string& sdp, GstWebRTCSDPType type)
{
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                     static_cast<guint>(sdp.size()), message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    // The new description takes over the message, so it is freed here only when parsing fails. The
    // caller frees the description.
    return gst_webrtc_session_description_new(type, message);
}

} // namespace Tarnivex::AgentDouble
