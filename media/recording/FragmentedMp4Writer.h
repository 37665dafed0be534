#pragma once

#include "bitstream/H264Parameters.h"
#include "media/recording/OutputStream.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tarnivex::Media {

enum class Mp4WriteResult { Written = 0, WaitingForKeyFrame = 1, ParametersChanged = 2 };

// Annex B access units with 90 kHz timestamps in, a fragmented MP4 file of one H.264 track out: ftyp and
// moov once, then a moof and an mdat per fragment. A fragment starts at every key frame and otherwise
// after 2 s, so a file cut anywhere after a complete fragment plays up to that fragment. Timestamps that
// stall (a repeated one counts one tick) do not hold samples back: a fragment is also cut once 1,024
// samples or 8 MiB of sample data wait, so the writer never keeps more than that and one sample from the
// recorder's view of its unsent bytes (it finishes a part above 128 MiB and starts none above 32 MiB).
// Parameter sets that the avcC record cannot hold (an SPS or PPS over 65,535 bytes, more than 255 PPS)
// are refused with Core::InvalidDataError, and nothing is written. Used by one thread at a time.
class FragmentedMp4Writer {
public:
    struct Sample {
        std::vector<std::uint8_t> Data; // length-prefixed NAL units
        std::int32_t Duration = 0;      // 90 kHz; 0 while the next sample has not come
        bool IsKeyFrame = false;

        bool operator==(const Sample&) const = default;
        std::string ToString() const;
    };

    static constexpr std::uint32_t MovieTimescale = 1000;
    static constexpr std::uint32_t TrackTimescale = 90000;
    static constexpr std::int64_t FragmentLength = 180000;
    static constexpr std::size_t MaxFragmentSamples = 1024;
    static constexpr std::int64_t MaxFragmentBytes = 8 * 1024 * 1024;
    static constexpr std::size_t MaxParameterSetBytes = 65535;
    static constexpr std::size_t MaxPictureParameterSets = 255;
    static constexpr std::int64_t LongestSampleDuration = 5400000;
    static constexpr std::int32_t LastSampleDuration = 3000;
    static constexpr std::uint32_t TrackId = 1;

    explicit FragmentedMp4Writer(OutputStream& output) : output_(output) {}

    // After ParametersChanged the file is finished and this unit is not in it: it belongs to a new file.
    Mp4WriteResult Write(std::span<const std::uint8_t> accessUnit, std::uint32_t rtpTimestamp);
    // Gives the last sample a duration and writes every pending sample.
    void Finish();

    std::chrono::duration<double> Duration() const;
    std::int64_t BytesWritten() const { return bytesWritten_; }
    const std::optional<H264Parameters>& Parameters() const { return parameters_; }

    // The NAL units of an Annex B access unit, start codes removed.
    static std::vector<std::span<const std::uint8_t>> SplitNalUnits(std::span<const std::uint8_t> data);

    // A growable big-endian byte buffer with a stack of open boxes.
    class BoxWriter {
    public:
        void Open(const char (&type)[5]);
        void Close();
        void U8(std::uint8_t value) { bytes_.push_back(value); }
        void U16(std::uint16_t value);
        void U32(std::uint32_t value);
        void U64(std::uint64_t value);
        void Fourcc(const char (&type)[5]);
        void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
        void Append(std::span<const std::uint8_t> bytes)
        {
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        }
        void UnityMatrix();
        const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
        void Clear()
        {
            bytes_.clear();
            open_.clear();
        }

    private:
        std::vector<std::uint8_t> bytes_;
        std::vector<std::size_t> open_;
    };

private:
    void Flush();
    void Emit(std::span<const std::uint8_t> bytes);
    void WriteInitialisation();
    void WriteFragment(std::span<const Sample> samples, std::uint32_t sequence, std::int64_t baseDecodeTime);

    OutputStream& output_;
    std::vector<Sample> pending_;
    std::optional<H264Parameters> parameters_;
    std::int64_t writtenDecodeTime_ = 0;
    std::int64_t pendingDuration_ = 0;
    std::int64_t pendingBytes_ = 0;
    std::uint32_t fragments_ = 0;
    std::int64_t bytesWritten_ = 0;
    bool sampleWritten_ = false;
    std::uint32_t lastTimestamp_ = 0;
    BoxWriter boxes_;
};

} // namespace Tarnivex::Media
