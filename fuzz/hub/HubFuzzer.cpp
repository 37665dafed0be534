// Whatever the server sends must either read or be refused, never crash; a message that reads must write
// back to bytes that read again as the same bytes.

#include "server/hub/HubEventStream.h"
#include "server/hub/HubNegotiation.h"
#include "server/hub/HubProtocol.h"

#include <cstdint>
#include <cstdlib>

using namespace Tarnivex::Server::Hub;

namespace {

void CheckMessage(QByteArrayView frame)
{
    const auto message = HubProtocol::TryParse(frame);
    if (!message)
        return;
    const QByteArray written = HubProtocol::Write(*message);
    const auto again = HubProtocol::TryParse(QByteArrayView(written).chopped(1));
    if (!again || HubProtocol::Write(*again) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
    case 0: {
        // A stream cut at an arbitrary point, as it arrives from a transport.
        HubFrameReader reader(4096);
        const qsizetype cut = input.size() / 2;
        reader.Append(input.first(cut));
        reader.Append(input.sliced(cut));
        for (const QByteArray& frame : reader.TakeFrames())
            CheckMessage(frame);
        break;
    }
    case 1:
        HubProtocol::TryParseHandshakeResponse(input);
        break;
    case 2:
        HubNegotiation::TryParse(input);
        break;
    default: {
        HubEventStream stream(4096);
        const qsizetype cut = input.size() / 3;
        stream.Feed(input.first(cut), [](QByteArray data) { CheckMessage(data); });
        stream.Feed(input.sliced(cut), [](QByteArray data) { CheckMessage(data); });
        break;
    }
    }
    return 0;
}
