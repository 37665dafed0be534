#pragma once
// What the console reads, before webrtcbin does, of what the other side and the server hand it: the message
// size a remote description announces and the ICE server addresses of a screen answer.
#include <gst/sdp/sdp.h>

#include <cstdint>
#include <string>

namespace Tarnivex::Transport::Native {

// The largest data-channel message the remote side takes: the application section's "a=max-message-size"
// (0 or less: any size, so the console's own announced limit), 65536 when it has none.
std::int64_t RemoteMaxMessageSize(const GstSDPMessage* sdp);

// "stun:host:port" and "turn:user:pass@host:port?transport=udp" become webrtcbin's URI forms; empty without a
// scheme.
std::string IceUri(const std::string& url);

} // namespace Tarnivex::Transport::Native
