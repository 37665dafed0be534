#pragma once

#include "media/camera/CameraTypes.h"
#include "media/video/DecodedImage.h"
#include "media/video/IH264Decoder.h"
#include "media/video/OpenH264Encoder.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tarnivex::Media::Video {

// What the call tells its owner. All optional; each runs on the thread named beside it.
struct CameraCallEvents {
    // A camera fault: capture stopped, encoding or sending failed, a switch failed (capture thread or pool).
    std::function<void(const std::exception_ptr&)> Faulted;
    // The technician's own picture for the preview (capture thread); the buffer is reused: copy it.
    std::function<void(const DecodedImage&)> LocalImage;
    // The end user's camera picture (decode thread); the buffer is reused: copy it.
    std::function<void(const DecodedImage&)> RemoteImage;
};

struct CameraDecodeState;
struct CameraPreferenceGate;

// A support request's camera call over the peer's camera tracks: switches the technician's camera on and
// off, paces the pictures (15 a second, 10 while a screen is shared), previews them, and encodes them with
// one encoder per picture size (300 or 150 kbit/s); decodes the end user's camera on a thread of its own.
class CameraCall {
public:
    // Sends one access unit with its capture time on the camera track.
    using Send = std::function<void(const QByteArray&, std::chrono::nanoseconds)>;
    using OpenCamera = std::function<std::unique_ptr<ICameraCapture>(CameraFrameHandler)>;
    using CreateEncoder = std::function<std::unique_ptr<ICameraEncoder>(int, int, float, int)>;
    // Asks the remote sender for a key frame.
    using RequestRemoteKeyFrame = std::function<void()>;
    using CreateDecoder = std::function<std::unique_ptr<IH264Decoder>()>;
    // Monotonic nanoseconds.
    using Clock = std::function<std::int64_t()>;

    static constexpr float EncoderFrameRate = 15;
    static constexpr int NormalRate = 15;
    static constexpr int SharingRate = 10;
    static constexpr int NormalBitRate = 300'000;
    static constexpr int SharingBitRate = 150'000;

    // Without an opener the system camera is used, and the call follows the preferred camera.
    CameraCall(Send send, RequestRemoteKeyFrame requestKeyFrame, CameraCallEvents events = {},
               OpenCamera openCamera = {}, CreateEncoder createEncoder = {}, CreateDecoder createDecoder = {},
               Clock clock = {});
    ~CameraCall();
    CameraCall(const CameraCall&) = delete;
    CameraCall& operator=(const CameraCall&) = delete;

    bool CameraOn();
    // Whether the camera is on afterwards. Opening failures reach the caller (CameraUnavailableException,
    // or Core::NotSupportedError without an encoder library). Blocks: never on the UI thread.
    bool SetCamera(bool on);
    // While a screen of the request is shown: fewer pictures and half the bit rate.
    void SetSharing(bool sharing);
    // The remote receiver asked for a key frame.
    void RequestKeyFrame();
    // One access unit of the remote camera; false once the call is disposed. Never blocks: a unit arriving
    // while 30 wait is dropped, and the decoder then waits for the next IDR picture.
    bool Receive(const QByteArray& accessUnit);
    // The remote camera went off: the decode thread drops its decoder and waits for a new key frame.
    void ResetRemote();
    // Waits for a camera switch in progress (an opening takes up to about 10 s) and up to 5 s for the
    // decode thread: never on the UI thread.
    void Dispose();

    static constexpr std::size_t ReceiveQueue = 30;
    static constexpr int LargestRemoteWidth = 1280;
    static constexpr int LargestRemoteHeight = 960;

    // Makes sure the encoder library exists (downloading it when needed), then opens the preferred camera.
    static std::unique_ptr<ICameraCapture> OpenSystemCamera(CameraFrameHandler onFrame);
    // Tests: what OpenSystemCamera opens instead of the system's camera (an empty opener restores it).
    static void SetSystemCameraForTest(OpenCamera opener);

private:
    void OnFrame(const CameraFrame& frame);
    void Fault(const std::exception_ptr& error);
    void StopEncoder();
    // UI thread (the options page): never waits; the switch runs on the thread pool.
    void OnPreferenceChanged();
    void RunSwitches();
    void SwitchCamera();
    std::shared_ptr<ICameraCapture> Open();

    Send send_;
    CameraCallEvents events_;
    OpenCamera openCamera_;
    CreateEncoder createEncoder_;
    Clock clock_;
    bool systemCamera_;
    std::shared_ptr<void> preferenceToken_;
    std::shared_ptr<CameraPreferenceGate> preferenceGate_;

    std::mutex stateLock_;
    // Shared with a switch in progress, which disposes it outside the lock while the owner may take it out.
    std::shared_ptr<ICameraCapture> camera_;
    std::unique_ptr<ICameraEncoder> encoder_;
    int encoderWidth_ = 0;
    int encoderHeight_ = 0;
    bool disposed_ = false;
    // One pool task runs the switches; preference changes that come meanwhile make it switch once more.
    bool switchWanted_ = false;
    bool switchRunning_ = false;
    std::condition_variable switchEnded_;

    std::mutex switchLock_;
    std::atomic<bool> sharing_{false};
    // Used on the capture thread only.
    std::optional<std::int64_t> lastAccepted_;
    PixelBufferPtr preview_;

    std::shared_ptr<CameraDecodeState> decode_;
};

} // namespace Tarnivex::Media::Video
