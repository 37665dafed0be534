#pragma once

// Internal to the binding: what webrtcbin's and GStreamer's signals carry back to the binding's objects.
// A signal's user data is a weak reference of its own, freed with the signal's closure, so that a signal
// raised while its object goes finds nothing instead of a freed object.

#define GST_USE_UNSTABLE_API
#include "RtcCounters.h"
#include "RtcDataChannel.h"
#include "RtcError.h"
#include "RtcLoop.h"
#include "RtcPeerConnection.h"
#include "RtcTrack.h"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

namespace Tarnivex::Transport::Native {

template <typename T> gpointer WeakData(const std::shared_ptr<T>& object)
{
    return new std::weak_ptr<T>(object);
}

template <typename T> void FreeWeakData(gpointer data, GClosure* = nullptr)
{
    delete static_cast<std::weak_ptr<T>*>(data);
}

template <typename T> void FreeWeakNotify(gpointer data)
{
    FreeWeakData<T>(data);
}

template <typename T> std::shared_ptr<T> LockData(gpointer data)
{
    return data ? static_cast<std::weak_ptr<T>*>(data)->lock() : nullptr;
}

template <typename T, typename Handler>
void ConnectWeak(gpointer instance, const char* signal, Handler handler, const std::shared_ptr<T>& object)
{
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), WeakData(object), &FreeWeakData<T>,
                          GConnectFlags{});
}

// The handlers that reach into the objects.
struct RtcSignals {
    static void State(const std::shared_ptr<RtcPeerConnection>& connection, PeerState state);
    static void Gathering(const std::shared_ptr<RtcPeerConnection>& connection, RtcGatheringState state);
    static void RemoteChannel(const std::shared_ptr<RtcPeerConnection>& connection, GstWebRTCDataChannel* dc);
    static void ChannelMessage(const std::shared_ptr<RtcDataChannel>& channel, QByteArray&& payload,
                               bool text);
    static void ChannelOpen(const std::shared_ptr<RtcDataChannel>& channel);
    static void Pad(const std::shared_ptr<RtcPeerConnection>& connection, GstPad* pad)
    {
        connection->OnPadAdded(pad);
    }
    static GstFlowReturn Sample(GstElement* sink, gpointer data);

    // Calls the object's sink (a channel's or a track's, taking nothing) on the loop, through its
    // connection's gate, unless the object or its connection is gone by then.
    template <typename T> static void PostSink(std::weak_ptr<T> object, std::function<void()> T::*sink)
    {
        RtcLoop::Instance().Post([object = std::move(object), sink] {
            auto live = object.lock();
            auto connection = live ? live->connection_.lock() : nullptr;
            if (!connection)
                return;
            connection->Invoke([&] {
                if ((*live).*sink)
                    ((*live).*sink)();
            });
        });
    }
    static GstPadProbeReturn UpstreamEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data);
};

// The caps that describe a track to webrtcbin (payload type, format parameters, mid, feedback).
GstCaps* TrackCaps(const RtcTrackOptions& options);

} // namespace Tarnivex::Transport::Native
