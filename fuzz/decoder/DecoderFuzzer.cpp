// Feeds arbitrary bytes to the decoding library as a run of access units, the way the console's decode
// task does: one send, a bounded number of receives, then draining, a flush and a send after it.
#include "tarnivex_h264.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Unit {
    const std::uint8_t* data;
    std::size_t size;
};

constexpr std::size_t kMaxUnits = 256;
constexpr int kReceivesPerSend = 16;

bool IsDelimiterAt(const std::uint8_t* data, std::size_t size, std::size_t i)
{
    return i + 5 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
           (data[i + 4] & 0x1F) == 9;
}

// Units begin at each access unit delimiter (4-byte start code, NAL type 9), as in the seed streams.
std::vector<Unit> SplitUnits(const std::uint8_t* data, std::size_t size)
{
    std::vector<Unit> units;
    std::size_t begin = 0;
    for (std::size_t i = 1; i < size && units.size() + 1 < kMaxUnits; ++i) {
        if (IsDelimiterAt(data, size, i)) {
            units.push_back({data + begin, i - begin});
            begin = i;
        }
    }
    units.push_back({data + begin, size - begin});
    return units;
}

void ReceiveSome(tarnivex_h264_decoder* decoder)
{
    for (int i = 0; i < kReceivesPerSend; ++i) {
        tarnivex_h264_frame frame{};
        const int result = tarnivex_h264_receive(decoder, &frame);
        if (result == 1) {
            // Touch the corners of every plane: they must be readable as the record describes them.
            const int chromaWidth = (frame.width + 1) / 2;
            const int chromaHeight = (frame.height + 1) / 2;
            volatile std::uint8_t sink =
                frame.y_plane[static_cast<std::ptrdiff_t>(frame.height - 1) * frame.y_stride + frame.width -
                              1] ^
                frame.u_plane[static_cast<std::ptrdiff_t>(chromaHeight - 1) * frame.u_stride + chromaWidth -
                              1] ^
                frame.v_plane[static_cast<std::ptrdiff_t>(chromaHeight - 1) * frame.v_stride + chromaWidth -
                              1];
            (void)sink;
            continue;
        }
        if (result != TARNIVEX_H264_UNSUPPORTED_FORMAT) {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    tarnivex_h264_decoder* decoder = tarnivex_h264_create();
    if (!decoder) {
        return 0;
    }
    const std::vector<Unit> units = SplitUnits(data, size);
    for (const Unit& unit : units) {
        tarnivex_h264_send(decoder, unit.data, static_cast<std::int32_t>(unit.size));
        ReceiveSome(decoder);
    }
    tarnivex_h264_send(decoder, nullptr, 0);
    ReceiveSome(decoder);
    tarnivex_h264_flush(decoder);
    tarnivex_h264_send(decoder, units.front().data, static_cast<std::int32_t>(units.front().size));
    ReceiveSome(decoder);
    tarnivex_h264_destroy(decoder);
    return 0;
}
