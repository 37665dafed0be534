#pragma once

#include "media/camera/CameraTypes.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::Media::Video {

// One OpenH264 encoder instance for one picture size, used by one thread at a time.
class OpenH264Encoder {
public:
    // Throws std::invalid_argument for odd or empty sizes, Core::NotSupportedError when the library is
    // missing or refuses the encoder.
    OpenH264Encoder(int width, int height, int bitRate, float frameRate, bool cameraContent);
    ~OpenH264Encoder();
    OpenH264Encoder(const OpenH264Encoder&) = delete;
    OpenH264Encoder& operator=(const OpenH264Encoder&) = delete;

    struct Result {
        // One access unit as an Annex B byte stream; empty when rate control skipped the picture.
        QByteArray Bytes;
        bool KeyFrame = false;
    };
    Result Encode(const std::uint8_t* i420, std::size_t length, std::int64_t timeStampMs);
    bool SetBitrate(int bitRate);
    void ForceKeyFrame();
    void Dispose();

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t LayerRecordSize() const { return layerSize_; }

private:
    int width_;
    int height_;
    void* encoder_ = nullptr;
    std::size_t layerSize_ = 40;
    std::vector<std::uint8_t> info_;
};

// Turns camera frames into H.264 access units.
class ICameraEncoder {
public:
    virtual ~ICameraEncoder() = default;
    // The access unit, or none when rate control skipped the picture.
    virtual std::optional<QByteArray> Encode(const CameraFrame& frame, std::int64_t captureTimeMs) = 0;
    virtual void SetBitrate(int bitRate) = 0;
    virtual void ForceKeyFrame() = 0;
    virtual void Dispose() = 0;
};

class OpenH264CameraEncoder final : public ICameraEncoder {
public:
    OpenH264CameraEncoder(int width, int height, float frameRate, int bitRate);
    std::optional<QByteArray> Encode(const CameraFrame& frame, std::int64_t captureTimeMs) override;
    void SetBitrate(int bitRate) override;
    void ForceKeyFrame() override;
    void Dispose() override;

private:
    OpenH264Encoder encoder_;
    std::vector<std::uint8_t> scratch_;
};

class CameraEncoders {
public:
    CameraEncoders() = delete;
    static std::unique_ptr<ICameraEncoder> Create(int width, int height, float frameRate, int bitRate);
    // Makes sure the library loads, downloading it when needed; blocks (never call it on the UI thread).
    // Throws Core::NotSupportedError when it is still missing.
    static void EnsureAvailable();
};

} // namespace Tarnivex::Media::Video
