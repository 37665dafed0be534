/*
 * Encodes I420 pictures to H.264 through the OpenH264 library bound at run time, and adapts camera
 * frames to that encoder. The constructor loads the library, creates and configures an encoder and
 * sizes a raw buffer for the layout of the loaded version. Encode lets the library fill that
 * buffer, then reads it by byte offsets and joins the pieces into one byte array. The camera
 * wrapper converts NV12 to I420 first and turns an empty result into none. After Dispose, encoding
 * and settings calls throw.
 */
#include "media/video/OpenH264Encoder.h"

#include "core/Errors.h"
#include "localization/MediaTexts.h"
#include "media/camera/CameraPixels.h"
#include "media/video/OpenH264Download.h"
#include "media/video/OpenH264Library.h"

#include <wels/codec_api.h>

#include <QString>

#include <cstring>
#include <stdexcept>

namespace Tarnivex::Media::Video {
namespace {

// The library is chosen at run time and receives these values as plain numbers, so a header that
// numbers them otherwise must stop the build.
static_assert(ENCODER_OPTION_DATAFORMAT == 0);
static_assert(ENCODER_OPTION_BITRATE == 5);
static_assert(ENCODER_OPTION_TRACE_LEVEL == 25);
static_assert(videoFormatI420 == 23);
static_assert(SPATIAL_LAYER_ALL == 4);

constexpr std::size_t MaxLayers = 128;
// The frame info opens with a 4-byte layer count; the records start at 8 because they hold
// pointers, which need 8-byte alignment.
constexpr std::size_t LayersOffset = 8;
// Fields of a layer record, at the same offsets in both layouts.
constexpr std::size_t NalCountOffset = 16;
constexpr std::size_t NalLengthsOffset = 24;
constexpr std::size_t LayerBytesOffset = 32;
constexpr int FrameTypeInvalid = 0;
constexpr int FrameTypeIdr = 1;
constexpr int FrameTypeSkip = 4;

template <typename T> T ReadAt(const std::uint8_t* base, std::size_t offset)
{
    // Copied rather than cast, so that reading from a byte buffer breaks no alignment or aliasing
    // rule.
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

ISVCEncoder* Encoder(void* handle)
{
    return static_cast<ISVCEncoder*>(handle);
}

} // namespace

OpenH264Encoder::OpenH264Encoder(int width, int height, int bitRate, float frameRate, bool cameraContent)
    : width_(width), height_(height)
{
    // I420 stores chroma at half the width and half the height, so an odd side would not divide
    // evenly.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        throw Core::ArgumentError(
            QStringLiteral("Dimensions paires attendues (%1×%2).").arg(width).arg(height).toStdString(),
            "width");
    OpenH264Library::EnsureLoaded();
    void* handle = nullptr;
    if (OpenH264Library::Create()(&handle) != 0 || handle == nullptr)
        throw Core::NotSupportedError(Localization::MediaTexts::EncoderCreateFailed().toStdString());
    layerSize_ = OpenH264Library::NewLayout() ? 56 : 40;
    // Room for the 8 bytes before the records, 128 records, and 16 bytes after them where the
    // frame type starts: 24 + 128 × 56 = 7,192 bytes in the new layout, 24 + 128 × 40 = 5,144 in
    // the old one.
    info_.assign(24 + MaxLayers * layerSize_, 0);
    ISVCEncoder* encoder = Encoder(handle);
    int traceLevel = WELS_LOG_ERROR;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
    SEncParamBase parameters{};
    parameters.iUsageType = cameraContent ? CAMERA_VIDEO_REAL_TIME : SCREEN_CONTENT_REAL_TIME;
    parameters.iPicWidth = width;
    parameters.iPicHeight = height;
    parameters.iTargetBitrate = bitRate;
    parameters.iRCMode = RC_BITRATE_MODE;
    parameters.fMaxFrameRate = frameRate;
    if (encoder->Initialize(&parameters) != 0) {
        // The destructor does not run when a constructor throws, so the handle has to be given
        // back here.
        OpenH264Library::DestroyEncoder(handle);
        throw Core::NotSupportedError(Localization::MediaTexts::EncoderRefused(width, height).toStdString());
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    encoder_ = handle;
}

OpenH264Encoder::~OpenH264Encoder()
{
    Dispose();
}

OpenH264Encoder::Result OpenH264Encoder::Encode(const std::uint8_t* i420, std::size_t length,
                                                std::int64_t timeStampMs)
{
    if (encoder_ == nullptr)
        throw Core::ObjectDisposedError("OpenH264Encoder");
    // At 640×480 this is 307,200 luma bytes. Each chroma plane adds 76,800, so the planes start at
    // 0, 307,200 and 384,000, and the picture needs 460,800 bytes.
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (i420 == nullptr || length < pixels * 3 / 2)
        throw Core::ArgumentError("Image I420 incomplète.", "i420");
    // Clears the previous picture's counts and pointers, so that nothing stale is read below.
    std::fill(info_.begin(), info_.end(), 0);
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iStride[0] = width_;
    picture.iStride[1] = width_ / 2;
    picture.iStride[2] = width_ / 2;
    auto* base = const_cast<std::uint8_t*>(i420);
    picture.pData[0] = base;
    picture.pData[1] = base + pixels;
    picture.pData[2] = base + pixels + pixels / 4;
    picture.iPicWidth = width_;
    picture.iPicHeight = height_;
    picture.uiTimeStamp = timeStampMs;
    // The cast only satisfies the signature. The library writes the layout of its own version,
    // which may differ from the header's struct, so the results are read by offset.
    const int result =
        Encoder(encoder_)->EncodeFrame(&picture, reinterpret_cast<SFrameBSInfo*>(info_.data()));
    if (result != 0)
        throw Core::InvalidOperationError(
            QStringLiteral("Erreur de l'encodeur OpenH264 (%1).").arg(result).toStdString());
    const std::uint8_t* info = info_.data();
    const auto layers = ReadAt<std::int32_t>(info, 0);
    const auto frameType = ReadAt<std::int32_t>(info, LayersOffset + MaxLayers * layerSize_);
    // A picture that rate control skipped is no error: the caller gets empty Bytes.
    if (layers < 1 || layers > static_cast<std::int32_t>(MaxLayers) || frameType == FrameTypeInvalid ||
        frameType == FrameTypeSkip)
        return {};
    // The first pass only adds up the lengths, so that the output is sized once. The second copies
    // each layer, whose NAL units lie one after another: layers of 30 and 1,200 bytes go to
    // offsets 0 and 30 of a 1,230-byte result.
    std::size_t size = 0;
    for (std::int32_t layer = 0; layer < layers; ++layer) {
        const std::uint8_t* record = info + LayersOffset + static_cast<std::size_t>(layer) * layerSize_;
        const auto nals = ReadAt<std::int32_t>(record, NalCountOffset);
        const auto* lengths = ReadAt<const std::int32_t*>(record, NalLengthsOffset);
        for (std::int32_t i = 0; i < nals; ++i)
            size += static_cast<std::size_t>(lengths[i]);
    }
    Result out;
    out.Bytes.resize(static_cast<qsizetype>(size));
    std::size_t at = 0;
    for (std::int32_t layer = 0; layer < layers; ++layer) {
        const std::uint8_t* record = info + LayersOffset + static_cast<std::size_t>(layer) * layerSize_;
        const auto nals = ReadAt<std::int32_t>(record, NalCountOffset);
        const auto* lengths = ReadAt<const std::int32_t*>(record, NalLengthsOffset);
        const auto* bytes = ReadAt<const std::uint8_t*>(record, LayerBytesOffset);
        std::size_t layerSize = 0;
        for (std::int32_t i = 0; i < nals; ++i)
            layerSize += static_cast<std::size_t>(lengths[i]);
        std::memcpy(out.Bytes.data() + at, bytes, layerSize);
        at += layerSize;
    }
    // Only an IDR picture counts as a key frame, since decoding can start there without earlier
    // pictures.
    out.KeyFrame = frameType == FrameTypeIdr;
    return out;
}

bool OpenH264Encoder::SetBitrate(int bitRate)
{
    if (encoder_ == nullptr)
        throw Core::ObjectDisposedError("OpenH264Encoder");
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = bitRate;
    return Encoder(encoder_)->SetOption(ENCODER_OPTION_BITRATE, &info) == 0;
}

void OpenH264Encoder::ForceKeyFrame()
{
    if (encoder_ == nullptr)
        throw Core::ObjectDisposedError("OpenH264Encoder");
    // Asks for the next picture as an IDR one; -1 means every layer.
    Encoder(encoder_)->ForceIntraFrame(true, -1);
}

void OpenH264Encoder::Dispose()
{
    if (encoder_ == nullptr)
        return;
    void* handle = encoder_;
    // Cleared first, so that the destructor does nothing after an explicit Dispose.
    encoder_ = nullptr;
    Encoder(handle)->Uninitialize();
    OpenH264Library::DestroyEncoder(handle);
}

OpenH264CameraEncoder::OpenH264CameraEncoder(int width, int height, float frameRate, int bitRate)
    : encoder_(width, height, bitRate, frameRate, true)
{
}

std::optional<QByteArray> OpenH264CameraEncoder::Encode(const CameraFrame& frame, std::int64_t captureTimeMs)
{
    const std::uint8_t* data = frame.Data;
    std::size_t length = frame.Length;
    // A frame in another format goes on unchanged, so it must already be I420. In either case its
    // size must be the encoder's own, as Encode checks only the byte count.
    if (frame.Format == CameraPixelFormat::Nv12) {
        const std::size_t size =
            static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height) * 3 / 2;
        // The buffer is kept between frames and replaced only when the picture size changes.
        if (scratch_.size() != size)
            scratch_.assign(size, 0);
        CameraPixels::Nv12ToI420(frame.Data, frame.Length, frame.Width, frame.Height, scratch_.data(),
                                 scratch_.size());
        data = scratch_.data();
        length = scratch_.size();
    }
    auto result = encoder_.Encode(data, length, captureTimeMs);
    if (result.Bytes.isEmpty())
        return std::nullopt;
    return std::move(result.Bytes);
}

void OpenH264CameraEncoder::SetBitrate(int bitRate)
{
    encoder_.SetBitrate(bitRate);
}

void OpenH264CameraEncoder::ForceKeyFrame()
{
    encoder_.ForceKeyFrame();
}

void OpenH264CameraEncoder::Dispose()
{
    encoder_.Dispose();
}

std::unique_ptr<ICameraEncoder> CameraEncoders::Create(int width, int height, float frameRate, int bitRate)
{
    return std::make_unique<OpenH264CameraEncoder>(width, height, frameRate, bitRate);
}

void CameraEncoders::EnsureAvailable()
{
    // Download failures do not throw here; the EnsureLoaded that follows binds the stored copy or
    // throws with the recorded reason.
    OpenH264Download::EnsureAvailable();
    OpenH264Library::EnsureLoaded();
}

} // namespace Tarnivex::Media::Video
