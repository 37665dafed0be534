// The handle's life: version, create and destroy, argument errors, draining and flushing.
#include "DecodedPicture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstring>

namespace Kestova::Testing::Decoder {
namespace {

// Gives back the bare result, for tests that count or check receives without looking at the
// picture.
int Receive(tarnivex_h264_decoder* decoder)
{
    tarnivex_h264_frame frame{};
    return tarnivex_h264_receive(decoder, &frame);
}

int Send(tarnivex_h264_decoder* decoder, const Bytes& unit)
{
    return tarnivex_h264_send(decoder, unit.data(), static_cast<std::int32_t>(unit.size()));
}

TEST(DecoderLifecycle, VersionIsTheLinkedFfmpegs)
{
    ASSERT_NE(tarnivex_h264_version(), nullptr);
    EXPECT_STREQ(tarnivex_h264_version(), av_version_info());
}

TEST(DecoderLifecycle, CreateSilencesFfmpegEveryTime)
{
    // The level is raised before each create, so the second round shows that silencing is not done
    // just once per process.
    for (int i = 0; i < 2; ++i) {
        av_log_set_level(AV_LOG_INFO);
        DecoderHandle decoder(tarnivex_h264_create());
        EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
    }
}

TEST(DecoderLifecycle, CreateAndDestroyLeaveNothingBehind)
{
    // The sanitizer build runs this with leak detection; handles with and without decoded data.
    for (int i = 0; i < 3; ++i) {
        tarnivex_h264_destroy(tarnivex_h264_create());
    }
    DecoderHandle decoder(tarnivex_h264_create());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(DecodeFile(decoder.get(), "baseline-64x48.h264").pictures.size(), 6u);
    // Destroying a null handle must simply return.
    tarnivex_h264_destroy(nullptr);
}

TEST(DecoderLifecycle, ReceiveBeforeAnySendHasNoPicture)
{
    DecoderHandle decoder(tarnivex_h264_create());
    tarnivex_h264_frame frame;
    // A pattern other than zero makes a write of zeros visible too, so the comparison below proves
    // the frame was left alone.
    std::memset(&frame, 0x33, sizeof frame);
    const tarnivex_h264_frame untouched = frame;
    EXPECT_EQ(tarnivex_h264_receive(decoder.get(), &frame), 0);
    EXPECT_EQ(std::memcmp(&frame, &untouched, sizeof frame), 0);
}

TEST(DecoderLifecycle, EmptyUnitWithDataIsRefused)
{
    DecoderHandle decoder(tarnivex_h264_create());
    // The pointer is valid, so the length has to cause the refusal; a null pointer with length 0
    // is the request to drain.
    const std::uint8_t byte = 0;
    EXPECT_EQ(tarnivex_h264_send(decoder.get(), &byte, 0), AVERROR(EINVAL));
    EXPECT_EQ(tarnivex_h264_send(decoder.get(), &byte, -1), AVERROR(EINVAL));
    // Still open for real data afterwards.
    EXPECT_EQ(DecodeFile(decoder.get(), "baseline-64x48.h264").pictures.size(), 6u);
}

TEST(DecoderLifecycle, SendWithoutReceivingAsksForReceivesFirst)
{
    const std::vector<Bytes> units = SplitAccessUnits(ReadFile(DataPath("baseline-64x48.h264")));
    DecoderHandle decoder(tarnivex_h264_create());
    std::size_t next = 0;
    int result = 0;
    while (next < units.size() && (result = Send(decoder.get(), units[next])) == 0) {
        ++next;
    }
    // Also guards the index below: had every unit been accepted, result would be 0 and next would
    // lie past the end.
    ASSERT_EQ(result, AVERROR(EAGAIN));
    int pictures = 0;
    while (Receive(decoder.get()) == 1) {
        ++pictures;
    }
    // Each accepted unit yields one picture. The refused unit was not taken in, so it can be sent
    // again once the receives have made room.
    EXPECT_EQ(pictures, static_cast<int>(next));
    EXPECT_EQ(Send(decoder.get(), units[next]), 0);
}

TEST(DecoderLifecycle, DrainingEndsInEndOfFileUntilFlushed)
{
    // B pictures keep some pictures inside the decoder until draining releases them.
    const std::vector<Bytes> units = SplitAccessUnits(ReadFile(DataPath("bframes-64x48.h264")));
    DecoderHandle decoder(tarnivex_h264_create());
    const std::size_t beforeDraining = DecodeAccessUnits(decoder.get(), units).pictures.size();
    // Without pictures held back here, the draining below would prove nothing.
    ASSERT_LT(beforeDraining, units.size());

    ASSERT_EQ(tarnivex_h264_send(decoder.get(), nullptr, 0), 0);
    std::size_t drained = 0;
    int result = 0;
    while ((result = Receive(decoder.get())) == 1) {
        ++drained;
    }
    // The end of draining shows as 0, as "no picture yet" does; the end of file appears when
    // something is sent.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(beforeDraining + drained, units.size());
    EXPECT_EQ(Receive(decoder.get()), 0);
    EXPECT_EQ(Send(decoder.get(), units[0]), AVERROR_EOF);
    EXPECT_EQ(tarnivex_h264_send(decoder.get(), nullptr, 0), AVERROR_EOF);

    tarnivex_h264_flush(decoder.get());
    EXPECT_EQ(Receive(decoder.get()), 0);
    // The same count as in the first run: the flush put the decoder back to its start, and the
    // same pictures are held back again.
    EXPECT_EQ(DecodeAccessUnits(decoder.get(), units).pictures.size(), beforeDraining);
}

TEST(DecoderLifecycle, FlushDropsBufferedPicturesAndKeepsDecoding)
{
    const std::vector<Bytes> units = SplitAccessUnits(ReadFile(DataPath("baseline-64x48.h264")));
    DecoderHandle decoder(tarnivex_h264_create());
    ASSERT_EQ(Send(decoder.get(), units[0]), 0);
    tarnivex_h264_flush(decoder.get());
    EXPECT_EQ(Receive(decoder.get()), 0);
    // The first unit goes in a second time here; a picture surviving the flush would make one too
    // many.
    EXPECT_EQ(DecodeAccessUnits(decoder.get(), units).pictures.size(), units.size());
}

} // namespace
} // namespace Kestova::Testing::Decoder
