/*
 * Reads the message size limit from a parsed remote description, where the first application
 * section decides, and rewrites ICE server addresses into URI form.
 */
#include "SdpAttributes.h"

#include "RtcPeerConnection.h"

#include <cstring>

namespace Tarnivex::Transport::Native {

std::int64_t RemoteMaxMessageSize(const GstSDPMessage* sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const auto* media = gst_sdp_message_get_media(sdp, i);
        if (std::strcmp(gst_sdp_media_get_media(media), "application") != 0)
            continue;
        if (const char* value = gst_sdp_media_get_attribute_val(media, "max-message-size")) {
            // Text without leading digits parses as 0 and so takes the same branch as an announced
            // 0.
            const auto size = g_ascii_strtoll(value, nullptr, 10);
            return size <= 0 ? RtcPeerConnection::AnnouncedMaxMessageSize : size; // 0: any size
        }
        return 65536;
    }
    return 65536;
}

std::string IceUri(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    if (url.compare(colon, 3, "://") == 0)
        return url;
    return url.substr(0, colon) + "://" + url.substr(colon + 1);
}

} // namespace Tarnivex::Transport::Native
