// A stream whose parameter set declares a picture larger than any the console shows is refused before the
// decoder allocates for it: a hand-made 72448 × 3072 stream of a few hundred bytes, which FFmpeg's own
// checks let through.
#include "BitWriter.h"
#include "DecodedPicture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>

namespace Kestova::Testing::Decoder {
namespace {

using Kestova::Testing::Media::AnnexB;
using Kestova::Testing::Media::BitWriter;

Bytes Pps()
{
    BitWriter w;
    w.Ue(0).Ue(0).Bits(0, 1).Bits(0, 1).Ue(0); // ids, CAVLC, one slice group
    w.Ue(0).Ue(0).Bits(0, 1).Bits(0, 2);       // references, no weighted prediction
    w.Se(0).Se(0).Se(0);                       // quantizer offsets
    w.Bits(1, 1).Bits(0, 1).Bits(0, 1);        // deblocking control present
    return w.Nal(0x68);
}

// An IDR I slice whose header is complete; its macroblocks are whatever the padding says.
Bytes IdrSlice()
{
    BitWriter w;
    w.Ue(0).Ue(7).Ue(0).Bits(0, 4).Ue(0); // first_mb, I slice, pps, frame_num, idr_pic_id
    w.Bits(0, 1).Bits(0, 1);              // dec_ref_pic_marking
    w.Se(0).Ue(1);                        // slice_qp_delta, deblocking off
    for (int i = 0; i < 100; ++i)
        w.Bits(0xA5, 8);
    return w.Nal(0x65);
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DecoderPictureLimit, AParameterSetOverTheConsolesLimitIsRefusedBeforeAllocation)
{
    Kestova::Testing::Media::SpsFields sps;
    sps.widthInMbs = 72448 / 16;
    sps.heightInMapUnits = 3072 / 16;
    const Bytes stream = AnnexB({Kestova::Testing::Media::MakeSps(sps), Pps(), IdrSlice()});
    ASSERT_LT(stream.size(), 200u);

    const long before = PeakResidentKiB();
    DecoderHandle decoder(tarnivex_h264_create());
    ASSERT_NE(decoder, nullptr);
    const std::int32_t sent =
        tarnivex_h264_send(decoder.get(), stream.data(), static_cast<std::int32_t>(stream.size()));
    tarnivex_h264_frame frame{};
    const std::int32_t received = sent < 0 ? sent : tarnivex_h264_receive(decoder.get(), &frame);
    EXPECT_LT(received, 1) << "a picture of " << frame.width << " × " << frame.height;
    // Its planes alone would be 334 MB, FFmpeg's tables and pools for it more than a gigabyte.
    EXPECT_LT(PeakResidentKiB() - before, 200 * 1024) << "KiB more at the peak";

    // The same handle still decodes a stream within the limit.
    tarnivex_h264_flush(decoder.get());
    EXPECT_EQ(DecodeFile(decoder.get(), "baseline-64x48.h264").pictures.size(), 6u);
}

} // namespace
} // namespace Kestova::Testing::Decoder
