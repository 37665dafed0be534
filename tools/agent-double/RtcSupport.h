// Small helpers around GStreamer webrtcbin shared by the agent double and its tests: loading the console's
// sctp plugin, waiting on promises with a time limit, the message-size line of a description, gathering.
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "BuildConfig.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivex::AgentDouble {

// Where scripts/install-deps.sh installs the rebuilt sctp plugin (messages over 64 KiB).
inline constexpr const char* ConsolePluginDir = Tarnivex::BuildConfig::GstPluginDir;
// The largest data-channel message both sides announce.
inline constexpr int MaxMessageSize = 262144;

// Puts ConsolePluginDir ahead of the system's plugins for this process only, keeps this program's plugin
// registry apart from the user's (registryFile, when not empty), then initialises GStreamer. Returns the
// file of the sctp plugin that was loaded.
std::string InitGstreamer(const std::string& registryFile);
// The registry file for InitGstreamer: in the user's cache folder (a run's own under
// scripts/with-services.sh, which gives every run its cache), named after ConsolePluginDir, so that runs and
// builds never share one.
std::string RegistryFile();

struct StructureFree {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using Structure = std::unique_ptr<GstStructure, StructureFree>;

// Emits an action with a new promise and waits for its reply at most the limit: a copy of the reply (an
// empty structure for a reply without one), or none on time-out, interruption or an "error" reply.
// Never call it on a webrtcbin thread.
Structure Call(const std::function<void(GstPromise*)>& emit, std::chrono::milliseconds limit);

// The description text with "a=max-message-size:<size>" in its application section (replacing any).
std::string WithMaxMessageSize(const std::string& sdp, int size = MaxMessageSize);
// The value of a=max-message-size in the description, or none.
std::optional<int> AnnouncedMaxMessageSize(const std::string& sdp);

// This machine's host addresses, as a remote computer offers them: 127.0.0.1 first, then every address of
// every interface that is up (IPv4 and IPv6, link-local ones left out).
std::vector<std::string> HostAddresses();
// UDP host candidates on all of HostAddresses(), so that a peer that gathers the machine's interfaces (as
// libnice does, leaving out loopback) and one kept on 127.0.0.1 both find a pair; keep-alive checks on, so
// a lost peer does not stay connected.
void UseHostIce(GstElement* webrtc);
// The same on 127.0.0.1 only (the raw test consoles, which stand in for a console kept on loopback).
void UseLoopbackIce(GstElement* webrtc);

// Waits until ICE gathering is complete (at most the limit), then answers the local description's text.
std::string LocalDescriptionAfterGathering(GstElement* webrtc, std::chrono::milliseconds limit);

// Parses an SDP text into a description of that type (nullptr when it does not parse).
GstWebRTCSessionDescription* ParseDescription(const std::string& sdp, GstWebRTCSDPType type);

} // namespace Tarnivex::AgentDouble
