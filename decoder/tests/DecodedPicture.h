// Decoding helpers of the decoder's tests: an owning handle and pictures copied out of the planes.
#pragma once

#include "AccessUnits.h"
#include "tarnivex_h264.h"

#include <memory>

namespace Kestova::Testing::Decoder {

struct DecoderDeleter {
    void operator()(tarnivex_h264_decoder* decoder) const { tarnivex_h264_destroy(decoder); }
};
using DecoderHandle = std::unique_ptr<tarnivex_h264_decoder, DecoderDeleter>;

inline std::string DataPath(const std::string& name)
{
    return std::string(TARNIVEX_H264_TEST_DATA) + "/" + name;
}

// A picture's visible samples, rows packed without stride padding.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    int corrupt = 0;
    int fullRange = 0;
    Bytes y, u, v;

    static DecodedPicture CopyOf(const tarnivex_h264_frame& frame)
    {
        DecodedPicture picture{frame.width, frame.height, frame.corrupt, frame.full_range, {}, {}, {}};
        const int chromaWidth = (frame.width + 1) / 2;
        const int chromaHeight = (frame.height + 1) / 2;
        CopyPlane(picture.y, frame.y_plane, frame.y_stride, frame.width, frame.height);
        CopyPlane(picture.u, frame.u_plane, frame.u_stride, chromaWidth, chromaHeight);
        CopyPlane(picture.v, frame.v_plane, frame.v_stride, chromaWidth, chromaHeight);
        return picture;
    }

private:
    static void CopyPlane(Bytes& out, const std::uint8_t* plane, int stride, int width, int height)
    {
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* first = plane + static_cast<std::ptrdiff_t>(row) * stride;
            out.insert(out.end(), first, first + width);
        }
    }
};

// Every result of one send and the receives after it.
struct DecodeRun {
    std::vector<DecodedPicture> pictures;
    std::vector<int> sendResults;
    std::vector<int> picturesPerSend;
    std::vector<int> receiveErrors; // negative receive results
};

// Sends each access unit and receives until 0 or an error, as the console does.
inline DecodeRun DecodeAccessUnits(tarnivex_h264_decoder* decoder, const std::vector<Bytes>& accessUnits)
{
    DecodeRun run;
    for (const Bytes& unit : accessUnits) {
        run.sendResults.push_back(
            tarnivex_h264_send(decoder, unit.data(), static_cast<std::int32_t>(unit.size())));
        run.picturesPerSend.push_back(0);
        for (;;) {
            tarnivex_h264_frame frame{};
            const int result = tarnivex_h264_receive(decoder, &frame);
            if (result == 1) {
                run.pictures.push_back(DecodedPicture::CopyOf(frame));
                ++run.picturesPerSend.back();
                continue;
            }
            if (result < 0) {
                run.receiveErrors.push_back(result);
            }
            break;
        }
    }
    return run;
}

inline DecodeRun DecodeFile(tarnivex_h264_decoder* decoder, const std::string& name)
{
    return DecodeAccessUnits(decoder, SplitAccessUnits(ReadFile(DataPath(name))));
}

} // namespace Kestova::Testing::Decoder
