// Input: ICE server addresses, one a line, up to an empty line; then the description's text.
#include "fuzz/support/FuzzCheck.h"
#include "transport/rtc/SdpAttributes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Kestova::Fuzz::Check;
using namespace Tarnivex::Transport::Native;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n\n");
    // Without an empty line split is npos, so the whole input is taken as addresses and the
    // description stays empty.
    const std::string_view addresses = input.substr(0, split);
    const std::string_view description =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    // The <= gives an empty last line its round too: empty input still checks one empty address.
    // After the last line at is size + 1, which ends the loop.
    for (std::size_t at = 0; at <= addresses.size();) {
        const std::size_t end = std::min(addresses.find('\n', at), addresses.size());
        const std::string url(addresses.substr(at, end - at));
        const std::string uri = IceUri(url);
        const std::size_t colon = url.find(':');
        Check(uri.empty() == (colon == std::string::npos));
        if (!uri.empty()) {
            Check(uri.compare(0, colon, url, 0, colon) == 0 && uri.compare(colon, 3, "://") == 0);
            Check(uri.size() <= url.size() + 2);
        }
        at = end + 1;
    }

    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new(&sdp) != GST_SDP_OK)
        return 0;
    // A description that does not parse is no failure; the message is freed on both paths.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(description.data()),
                                     static_cast<guint>(description.size()), sdp) == GST_SDP_OK)
        Check(RemoteMaxMessageSize(sdp) > 0);
    gst_sdp_message_free(sdp);
    return 0;
}
