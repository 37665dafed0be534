/*
 * Turns H.264 access units into a fragmented MP4 stream. Write separates parameter sets from
 * picture data, waits for a key frame that brings both, writes the header once and then queues
 * samples. A sample's duration is known only when the next one arrives, so the newest waits in
 * pending_ with duration 0 until another Write or Finish supplies it. Flush sends the queued
 * samples as one moof and mdat pair and moves the decode time forward. Finish must be called at
 * the end, or the queued samples are lost.
 */
#include "media/recording/FragmentedMp4Writer.h"
#include "core/Errors.h"

#include "bitstream/AnnexB.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace Tarnivex::Media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Key frames are marked as depending on no other sample; the others as dependent and as no place
// to start decoding.
constexpr std::uint32_t kKeyFrameFlags = 0x02000000;
constexpr std::uint32_t kOtherFrameFlags = 0x01010000;

// The parameter sets one access unit carries: its last SPS, and its PPS by id (the last of each id).
struct CarriedSets {
    std::optional<Bytes> sps;
    std::vector<Bytes> pps;

    // A later PPS replaces the one with the same id in place, so the order of first appearance is
    // kept. Units for which no id is found compare equal and share one entry.
    void AddPps(std::span<const std::uint8_t> unit)
    {
        const std::optional<std::uint32_t> id = H264Parameters::PpsId(unit);
        for (Bytes& known : pps) {
            if (H264Parameters::PpsId(known) == id) {
                known.assign(unit.begin(), unit.end());
                return;
            }
        }
        pps.emplace_back(unit.begin(), unit.end());
    }

    // True when a set differs from the file's or is one the file does not hold: its samples would not
    // decode with the file's sets.
    bool ChangeFrom(const H264Parameters& current) const
    {
        // Compared byte for byte. An access unit without an SPS is no change, nor is one that
        // repeats the sets already in the file.
        if (sps && *sps != current.Sps) {
            return true;
        }
        for (const Bytes& one : pps) {
            const bool known = one == current.Pps || std::find(current.MorePps.begin(), current.MorePps.end(),
                                                               one) != current.MorePps.end();
            if (!known) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

std::string FragmentedMp4Writer::Sample::ToString() const
{
    std::ostringstream text;
    text << "Sample { Data = " << Data.size() << " octets, Duration = " << Duration
         << ", IsKeyFrame = " << (IsKeyFrame ? "True" : "False") << " }";
    return text.str();
}

// The spans point into data and copy nothing, so they are valid only as long as the caller's
// bytes.
std::vector<std::span<const std::uint8_t>>
FragmentedMp4Writer::SplitNalUnits(std::span<const std::uint8_t> data)
{
    std::vector<std::span<const std::uint8_t>> units;
    AnnexB::ForEachNalUnit(data, [&](std::span<const std::uint8_t> unit) { units.push_back(unit); });
    return units;
}

// Stores one access unit, which should hold one picture. WaitingForKeyFrame means it was dropped
// because the file cannot start yet. ParametersChanged means it was not stored either: what was
// queued has been written out, and the unit belongs in a new file.
Mp4WriteResult FragmentedMp4Writer::Write(std::span<const std::uint8_t> accessUnit,
                                          std::uint32_t rtpTimestamp)
{
    Sample sample;
    CarriedSets sets;
    AnnexB::ForEachNalUnit(accessUnit, [&](std::span<const std::uint8_t> unit) {
        // The low five bits are the NAL unit type. Sets (7, 8) are kept apart and delimiters (9)
        // dropped; an IDR slice (5) marks the whole sample as a key frame.
        switch (unit[0] & 0x1F) {
        case 7:
            sets.sps.emplace(unit.begin(), unit.end());
            return;
        case 8:
            sets.AddPps(unit);
            return;
        case 9:
            return;
        case 5:
            sample.IsKeyFrame = true;
            break;
        default:
            break;
        }
        // Each unit gets a 4-byte big-endian length in place of its start code: 300 bytes give 00
        // 00 01 2C. The size must agree with the one announced in avcC.
        const auto length = static_cast<std::uint32_t>(unit.size());
        const std::uint8_t prefix[4] = {
            static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        sample.Data.insert(sample.Data.end(), prefix, prefix + 4);
        sample.Data.insert(sample.Data.end(), unit.begin(), unit.end());
    });

    // Any new SPS or PPS ends this file, also when it comes alone: the file's samples carry no parameter
    // sets, so pictures that use the new ones would decode wrongly here.
    if (parameters_ && sets.ChangeFrom(*parameters_)) {
        Finish();
        return Mp4WriteResult::ParametersChanged;
    }
    // Only parameter sets or delimiters: there is no picture to store.
    if (sample.Data.empty()) {
        return parameters_ ? Mp4WriteResult::Written : Mp4WriteResult::WaitingForKeyFrame;
    }
    if (!parameters_) {
        // The SPS, a PPS and the key frame must come in the same access unit; sets seen in an
        // earlier one are not remembered.
        if (!sample.IsKeyFrame || !sets.sps || sets.pps.empty()) {
            return Mp4WriteResult::WaitingForKeyFrame;
        }
        const H264Parameters::Dimensions size = H264Parameters::ReadDimensions(*sets.sps);
        if (!size.Ok) {
            return Mp4WriteResult::WaitingForKeyFrame;
        }
        // avcC holds each set's length in 16 bits and the PPS count in 8: such sets would corrupt the file.
        const bool tooLarge = sets.sps->size() > MaxParameterSetBytes ||
                              sets.pps.size() > MaxPictureParameterSets ||
                              std::any_of(sets.pps.begin(), sets.pps.end(),
                                          [](const Bytes& pps) { return pps.size() > MaxParameterSetBytes; });
        if (tooLarge) {
            // Thrown before parameters_ is set or a byte is written, so the writer is still
            // waiting for its first key frame.
            throw Core::InvalidDataError("Jeux de paramètres trop grands pour l'enregistrement (" +
                                         std::to_string(sets.sps->size()) + " octets de SPS, " +
                                         std::to_string(sets.pps.size()) + " PPS).");
        }
        H264Parameters parameters{*sets.sps, sets.pps.front(), size.Width, size.Height, {}};
        parameters.MorePps.assign(sets.pps.begin() + 1, sets.pps.end());
        // Set before the header is written, because WriteInitialisation reads it.
        parameters_ = std::move(parameters);
        WriteInitialisation();
    }
    if (sampleWritten_ && !pending_.empty()) {
        // Unsigned subtraction survives the wrap of the RTP clock: from 0xFFFFFF00 to 0x00000B00
        // gives 3072. A timestamp that goes backwards gives a huge value, which the cap limits.
        // Zero becomes 1 because 0 stands for a duration not yet known.
        std::int64_t duration = static_cast<std::uint32_t>(rtpTimestamp - lastTimestamp_);
        duration = duration == 0 ? 1 : std::min(duration, LongestSampleDuration);
        pending_.back().Duration = static_cast<std::int32_t>(duration);
        pendingDuration_ += duration;
    }
    if (!pending_.empty() && (sample.IsKeyFrame || pendingDuration_ >= FragmentLength ||
                              pending_.size() >= MaxFragmentSamples || pendingBytes_ >= MaxFragmentBytes)) {
        // Runs before the new sample is queued, so that a key frame opens a fragment and every
        // sample sent has its duration.
        Flush();
    }
    pendingBytes_ += static_cast<std::int64_t>(sample.Data.size());
    pending_.push_back(std::move(sample));
    sampleWritten_ = true;
    lastTimestamp_ = rtpTimestamp;
    return Mp4WriteResult::Written;
}

// The last sample has no successor to measure against, so it gets a fixed duration. With nothing
// queued this does nothing, so a repeated call is harmless.
void FragmentedMp4Writer::Finish()
{
    if (pending_.empty()) {
        return;
    }
    if (pending_.back().Duration == 0) {
        pending_.back().Duration = LastSampleDuration;
        pendingDuration_ += LastSampleDuration;
    }
    Flush();
}

// The newest queued sample counts as zero until its duration is known.
std::chrono::duration<double> FragmentedMp4Writer::Duration() const
{
    return std::chrono::duration<double>(static_cast<double>(writtenDecodeTime_ + pendingDuration_) /
                                         TrackTimescale);
}

void FragmentedMp4Writer::Flush()
{
    std::size_t count = pending_.size();
    // A last sample without a duration stays queued, since its length in the track cannot be
    // written yet.
    if (count > 0 && pending_.back().Duration == 0) {
        --count;
    }
    if (count == 0) {
        return;
    }
    ++fragments_;
    std::int64_t total = 0;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += pending_[i].Duration;
        bytes += static_cast<std::int64_t>(pending_[i].Data.size());
    }
    // The fragment starts at the total of all earlier ones, so writtenDecodeTime_ grows only
    // afterwards. The span points into pending_, so the erase must wait too.
    WriteFragment(std::span<const Sample>(pending_.data(), count), fragments_, writtenDecodeTime_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    writtenDecodeTime_ += total;
    pendingDuration_ -= total;
    pendingBytes_ -= bytes;
}

void FragmentedMp4Writer::Emit(std::span<const std::uint8_t> bytes)
{
    // Bytes are counted only once the output has taken them; a write that throws leaves the count
    // as it was.
    output_.Write(bytes);
    bytesWritten_ += static_cast<std::int64_t>(bytes.size());
}

// Writes ftyp and moov for one video track. Durations and sample tables stay empty, because
// samples are described by the fragments that follow. Every Open needs its Close in the right
// place, since the nesting sets the box sizes.
void FragmentedMp4Writer::WriteInitialisation()
{
    const H264Parameters& p = *parameters_;
    BoxWriter& b = boxes_;
    b.Clear();
    b.Open("ftyp");
    b.Fourcc("isom");
    b.U32(512);
    b.Fourcc("isom");
    b.Fourcc("iso6");
    b.Fourcc("avc1");
    b.Fourcc("mp41");
    b.Close();

    b.Open("moov");
    b.Open("mvhd");
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.U32(MovieTimescale);
    b.U32(0);
    b.U32(0x00010000);
    b.U16(0x0100);
    b.Zeros(10);
    b.UnityMatrix();
    b.Zeros(24);
    b.U32(2);
    b.Close();

    b.Open("trak");
    b.Open("tkhd");
    b.U32(0x00000003);
    b.U32(0);
    b.U32(0);
    b.U32(TrackId);
    b.U32(0);
    b.U32(0);
    b.Zeros(8);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.UnityMatrix();
    // Track dimensions are 16.16 fixed point: 640 is written as 0x02800000.
    b.U32(static_cast<std::uint32_t>(p.Width) << 16);
    b.U32(static_cast<std::uint32_t>(p.Height) << 16);
    b.Close();

    b.Open("mdia");
    b.Open("mdhd");
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.U32(TrackTimescale);
    b.U32(0);
    // The language code "und", three letters of five bits each.
    b.U16(0x55C4);
    b.U16(0);
    b.Close();
    b.Open("hdlr");
    b.U32(0);
    b.U32(0);
    b.Fourcc("vide");
    b.Zeros(12);
    static constexpr std::uint8_t name[] = {'K', 'e', 's', 't', 'o', 'v', 'a', 0};
    b.Append(name);
    b.Close();

    b.Open("minf");
    b.Open("vmhd");
    b.U32(0x00000001);
    b.Zeros(8);
    b.Close();
    b.Open("dinf");
    b.Open("dref");
    b.U32(0);
    b.U32(1);
    b.Open("url ");
    // This flag says that the media data is in this same file, so no URL follows.
    b.U32(0x00000001);
    b.Close();
    b.Close();
    b.Close();

    b.Open("stbl");
    b.Open("stsd");
    b.U32(0);
    b.U32(1);
    b.Open("avc1");
    b.Zeros(6);
    b.U16(1);
    b.Zeros(16);
    b.U16(static_cast<std::uint16_t>(p.Width));
    b.U16(static_cast<std::uint16_t>(p.Height));
    b.U32(0x00480000);
    b.U32(0x00480000);
    b.U32(0);
    b.U16(1);
    b.Zeros(32);
    b.U16(0x0018);
    b.U16(0xFFFF);
    b.Open("avcC");
    b.U8(1);
    // Profile, compatibility and level, taken from the SPS just after its NAL header byte.
    b.U8(p.Sps[1]);
    b.U8(p.Sps[2]);
    b.U8(p.Sps[3]);
    // The low two bits hold the length size minus one: 3, for the 4-byte prefixes made in Write.
    b.U8(0xFF);
    // The low five bits count the SPS: one.
    b.U8(0xE1);
    b.U16(static_cast<std::uint16_t>(p.Sps.size()));
    b.Append(p.Sps);
    // Write has already limited the number and size of the sets, so they fit this 8-bit count and
    // the 16-bit lengths.
    b.U8(static_cast<std::uint8_t>(1 + p.MorePps.size()));
    b.U16(static_cast<std::uint16_t>(p.Pps.size()));
    b.Append(p.Pps);
    for (const Bytes& pps : p.MorePps) {
        b.U16(static_cast<std::uint16_t>(pps.size()));
        b.Append(pps);
    }
    b.Close(); // avcC
    b.Close(); // avc1
    b.Close(); // stsd
    for (const char* type : {"stts", "stsc", "stco"}) {
        // Open takes an array of exactly five characters, which a pointer from the list is not,
        // hence the copy.
        char fourcc[5] = {type[0], type[1], type[2], type[3], 0};
        b.Open(fourcc);
        b.U32(0);
        b.U32(0);
        b.Close();
    }
    b.Open("stsz");
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.Close();
    b.Close(); // stbl
    b.Close(); // minf
    b.Close(); // mdia
    b.Close(); // trak

    // Tells players to expect fragments. The sample defaults are zero because each trun gives its
    // own duration, size and flags.
    b.Open("mvex");
    b.Open("trex");
    b.U32(0);
    b.U32(TrackId);
    b.U32(1);
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.Close();
    b.Close(); // mvex
    b.Close(); // moov
    Emit(b.Bytes());
}

void FragmentedMp4Writer::WriteFragment(std::span<const Sample> samples, std::uint32_t sequence,
                                        std::int64_t baseDecodeTime)
{
    const auto n = static_cast<std::uint32_t>(samples.size());
    // The fixed boxes take 88 bytes and each sample 12 in trun. The size is needed before moof is
    // complete, for the data offset: two samples give 112 and an offset of 120. A field added to
    // these boxes must be added here too.
    const std::uint32_t moofSize = 88 + 12 * n;
    std::uint64_t dataSize = 0;
    for (const Sample& sample : samples) {
        dataSize += sample.Data.size();
    }
    BoxWriter& b = boxes_;
    b.Clear();
    b.Open("moof");
    b.Open("mfhd");
    b.U32(0);
    b.U32(sequence);
    b.Close();
    b.Open("traf");
    b.Open("tfhd");
    // Makes data offsets count from the start of this moof, so a fragment need not know its place
    // in the file.
    b.U32(0x00020000);
    b.U32(TrackId);
    b.Close();
    b.Open("tfdt");
    // Version 1, which gives the decode time 64 bits.
    b.U32(0x01000000);
    b.U64(static_cast<std::uint64_t>(baseDecodeTime));
    b.Close();
    b.Open("trun");
    // Announces the data offset and, for each sample, duration, size and flags in that order.
    b.U32(0x00000701);
    b.U32(n);
    b.U32(moofSize + 8);
    for (const Sample& sample : samples) {
        b.U32(static_cast<std::uint32_t>(sample.Duration));
        b.U32(static_cast<std::uint32_t>(sample.Data.size()));
        b.U32(sample.IsKeyFrame ? kKeyFrameFlags : kOtherFrameFlags);
    }
    b.Close(); // trun
    b.Close(); // traf
    b.Close(); // moof
    // The mdat header is written by hand because the samples go straight to the output and never
    // pass through boxes_. They must follow in the order of the trun table, which is how a reader
    // finds them.
    b.U32(static_cast<std::uint32_t>(8 + dataSize));
    b.Fourcc("mdat");
    Emit(b.Bytes());
    for (const Sample& sample : samples) {
        Emit(sample.Data);
    }
}

// Remembers where the box starts and leaves four bytes for its size, which Close fills in. An
// index is kept because bytes_ may move as it grows.
void FragmentedMp4Writer::BoxWriter::Open(const char (&type)[5])
{
    open_.push_back(bytes_.size());
    U32(0);
    Fourcc(type);
}

void FragmentedMp4Writer::BoxWriter::Close()
{
    // Closes the box opened last; calling it with none open is undefined. The size includes the
    // 8-byte header, so a box with four bytes of content gets 00 00 00 0C.
    const std::size_t start = open_.back();
    open_.pop_back();
    const auto size = static_cast<std::uint32_t>(bytes_.size() - start);
    for (int i = 0; i < 4; ++i) {
        bytes_[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
}

// High byte first, as MP4 requires. The wider writers are built on this one and so share its
// order.
void FragmentedMp4Writer::BoxWriter::U16(std::uint16_t value)
{
    U8(static_cast<std::uint8_t>(value >> 8));
    U8(static_cast<std::uint8_t>(value));
}

void FragmentedMp4Writer::BoxWriter::U32(std::uint32_t value)
{
    U16(static_cast<std::uint16_t>(value >> 16));
    U16(static_cast<std::uint16_t>(value));
}

void FragmentedMp4Writer::BoxWriter::U64(std::uint64_t value)
{
    U32(static_cast<std::uint32_t>(value >> 32));
    U32(static_cast<std::uint32_t>(value));
}

// The array type makes the compiler refuse a literal that is not four characters long; the closing
// zero is not written.
void FragmentedMp4Writer::BoxWriter::Fourcc(const char (&type)[5])
{
    for (int i = 0; i < 4; ++i) {
        U8(static_cast<std::uint8_t>(type[i]));
    }
}

void FragmentedMp4Writer::BoxWriter::UnityMatrix()
{
    // The last value is 1.0 in 2.30 fixed point, the other ones in 16.16.
    for (std::uint32_t value : {0x00010000U, 0U, 0U, 0U, 0x00010000U, 0U, 0U, 0U, 0x40000000U}) {
        U32(value);
    }
}

} // namespace Tarnivex::Media
