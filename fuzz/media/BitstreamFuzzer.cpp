// Feeds arbitrary bytes through every reader of received access units, the way the decode task and the
// recorder meet them: as a run of units cut at each access unit delimiter.
#include "bitstream/FrameContinuity.h"
#include "bitstream/H264Bitstream.h"
#include "bitstream/H264Parameters.h"
#include "media/recording/FragmentedMp4Writer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// A writer that only counts, so that large inputs cost no memory.
class CountingStream final : public Tarnivex::Media::OutputStream {
public:
    void Write(std::span<const std::uint8_t> bytes) override { total += bytes.size(); }
    std::size_t total = 0;
};

bool DelimiterAt(std::span<const std::uint8_t> data, std::size_t i)
{
    return i + 4 < data.size() && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
           (data[i + 3] & 0x1F) == 9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Tarnivex::Media;
    const std::span<const std::uint8_t> data(bytes, size);
    CountingStream out;
    FragmentedMp4Writer writer(out);
    FrameContinuity continuity;
    std::uint32_t timestamp = 0;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= size; ++i) {
        if (i < size && !DelimiterAt(data, i)) {
            continue;
        }
        const std::span<const std::uint8_t> unit = data.subspan(begin, i - begin);
        begin = i;
        (void)H264Bitstream::ContainsNal(unit, 5);
        std::optional<SpsSize> sps;
        (void)H264Bitstream::TryReadSps(unit, sps);
        (void)continuity.Accept(unit);
        for (const std::span<const std::uint8_t> nal : FragmentedMp4Writer::SplitNalUnits(unit)) {
            (void)H264Parameters::ReadSize(nal);
            (void)H264Parameters::PpsId(nal);
        }
        // Timestamps step forward, repeat and jump back in turn.
        timestamp += (unit.empty() ? 0 : unit[0]) * 1000U - 3000U;
        if (writer.Write(unit, timestamp) == Mp4WriteResult::ParametersChanged) {
            break;
        }
    }
    writer.Finish();
    return 0;
}
