/*
 * Runs both directions of a camera call. Outgoing pictures arrive on the capture thread in
 * OnFrame, which paces them, draws the preview, encodes and sends. Incoming units are queued by
 * Receive and decoded by a detached thread running on its own shared state. stateLock_ guards the
 * local camera, the encoder and the switch flags, and the decode state has a separate lock. A
 * change of preferred camera swaps the capture on a pool thread. Dispose stops these in a fixed
 * order: listener, switch, camera, encoder, decode thread.
 */
#include "media/camera/CameraCall.h"
#include "core/ErrorSink.h"

#include "bitstream/FrameContinuity.h"
#include "bitstream/H264Bitstream.h"
#include "core/Errors.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "media/camera/CameraPixels.h"
#include "media/camera/Cameras.h"
#include "media/video/FfmpegH264Decoder.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <new>
#include <stdexcept>
#include <thread>

namespace Tarnivex::Media::Video {
namespace {

// Default clock. Being monotonic, it keeps the frame gaps and key frame throttling right when the
// system time is changed.
std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using Core::MessageOf;

// One process-wide opener; the lock lets a test replace it while another thread is about to open a
// camera.
struct TestOpener {
    std::mutex Lock;
    CameraCall::OpenCamera Open;
};

TestOpener& SystemOpenerForTest()
{
    static TestOpener opener;
    return opener;
}

// 1280 × 960 pixels at 4 bytes each, the largest remote picture accepted.
constexpr std::size_t LargestRemoteBuffer = 4'915'200;
// Compared with <=, so a second request passes from exactly 1,000,000,000 ns after the previous
// one, and not at 999,999,999.
constexpr std::int64_t KeyFrameRequestGap = 999'999'999;
constexpr auto DecodeEndLimit = std::chrono::seconds(5);

} // namespace

// What the preference listener reaches: the listener may still run on the options page's thread after
// the call unsubscribed, so it goes through this gate, which disposal closes.
struct CameraPreferenceGate {
    // Held for the whole listener call, so closing the gate also waits for a listener already
    // inside the call.
    std::mutex Lock;
    CameraCall* Call = nullptr;
};

// The remote camera's decode thread and what it shares with the call; the thread holds it too, so that
// a thread still stuck in a decode after disposal gave up on it touches nothing freed.
struct CameraDecodeState {
    CameraCall::RequestRemoteKeyFrame RequestKeyFrame;
    CameraCall::CreateDecoder CreateDecoder;
    std::function<void(const DecodedImage&)> RemoteImage;
    CameraCall::Clock Clock;

    // Guards the fields from Queue to Failure. Changed serves both directions: new work for the
    // decode thread, and its end for Dispose.
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<QByteArray> Queue;
    // Set once by Dispose. Units already queued are still decoded before the thread leaves.
    bool Completed = false;
    // Set by Receive when it drops a unit. It is taken with the next unit removed, so units queued
    // ahead of the dropped one are skipped too until an IDR picture.
    bool KeyFrameNeeded = false;
    bool Ended = false;
    std::exception_ptr Failure;

    // Used by the decode thread only.
    std::optional<std::int64_t> LastKeyFrameRequest;
    // Reused from picture to picture and replaced only by a larger one, so it can be longer than
    // the current picture.
    PixelBufferPtr Received;

    // Limits requests to about one a second, since a lost key frame would otherwise cause one for
    // each unit skipped while waiting. The first request goes out at once.
    void RequestKeyFrameThrottled()
    {
        const std::int64_t now = Clock();
        if (LastKeyFrameRequest && now - *LastKeyFrameRequest <= KeyFrameRequestGap)
            return;
        LastKeyFrameRequest = now;
        RequestKeyFrame();
    }

    // Gives the decoder its output buffer. An out-of-range size throws, which Decode treats as a
    // dropped picture if the exception passes through the decoder.
    PixelBufferPtr Rent(std::size_t size)
    {
        if (size < 1 || size > LargestRemoteBuffer)
            throw Core::InvalidOperationError(
                QStringLiteral("Image de la caméra de l'autre côté trop grande (%1 octets).")
                    .arg(size)
                    .toStdString());
        if (!Received || Received->Size() < size)
            Received = std::make_shared<PixelBuffer>(size);
        return Received;
    }

    // Thread body. No exception may leave it, as that would end the process; the failure is kept
    // for Dispose to trace. Ended comes last, after the decoder is disposed, so whoever waits for
    // it knows that the decoder is finished.
    void Run()
    {
        std::unique_ptr<IH264Decoder> decoder;
        try {
            Decode(decoder);
        } catch (...) {
            std::lock_guard lock(Lock);
            Failure = std::current_exception();
        }
        if (decoder)
            decoder->Dispose();
        std::lock_guard lock(Lock);
        Ended = true;
        Changed.notify_all();
    }

    // Decodes the queue until completion. `waiting` means the reference pictures can't be relied
    // on, so units without an IDR slice are skipped. The decoder belongs to Run, which can dispose
    // it even when this method throws.
    void Decode(std::unique_ptr<IH264Decoder>& decoder)
    {
        FrameContinuity continuity;
        bool waiting = true;
        bool sizeRefused = false;
        // The last line traced for a dropped picture: a sender whose every picture is refused the same way
        // (15 a second) is traced once, until a size is taken again.
        QString lastDrop;
        const auto traceDrop = [&lastDrop](QString line) {
            if (line != lastDrop) {
                Core::Trace(line);
                lastDrop = std::move(line);
            }
        };
        const RentBuffer rent = [this](std::size_t size) { return Rent(size); };
        const ImageSink sink = [this](const DecodedImage& image) {
            if (image.Width <= CameraCall::LargestRemoteWidth &&
                image.Height <= CameraCall::LargestRemoteHeight && RemoteImage)
                RemoteImage(image);
        };
        while (true) {
            QByteArray unit;
            {
                std::unique_lock lock(Lock);
                // Completion alone doesn't end the loop: with 3 units left, those 3 are handled
                // and the next pass finds the queue empty and returns.
                Changed.wait(lock, [this] { return !Queue.empty() || Completed; });
                if (Queue.empty())
                    return;
                unit = std::move(Queue.front());
                Queue.pop_front();
                if (KeyFrameNeeded) {
                    KeyFrameNeeded = false;
                    waiting = true;
                }
            }
            // The empty entry of a reset: the next picture starts afresh from a key frame.
            if (unit.isEmpty()) {
                if (decoder)
                    decoder->Dispose();
                decoder.reset();
                continuity = FrameContinuity();
                waiting = true;
                continue;
            }
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(unit.constData()),
                                                      static_cast<std::size_t>(unit.size()));
            std::optional<SpsSize> size;
            // Units without an SPS keep the last verdict: after a 1920 × 1080 announcement, the
            // pictures that follow are skipped until an SPS with an accepted size arrives. The
            // coded size is checked too because it can exceed the visible one.
            if (H264Bitstream::TryReadSps(bytes, size)) {
                sizeRefused = !size || size->Width > CameraCall::LargestRemoteWidth ||
                              size->Height > CameraCall::LargestRemoteHeight ||
                              size->CodedWidth > CameraCall::LargestRemoteWidth ||
                              size->CodedHeight > CameraCall::LargestRemoteHeight;
                if (sizeRefused)
                    traceDrop(
                        QStringLiteral("Image de la caméra de l'autre côté écartée : taille annoncée ") +
                        (size ? QString::fromStdString(size->ToString()) : QStringLiteral("illisible")) +
                        QStringLiteral("."));
                else
                    lastDrop.clear();
            }
            if (sizeRefused) {
                waiting = true;
                continue;
            }
            // NAL type 5 is a slice of an IDR picture, which needs no earlier picture to decode.
            const bool idr = H264Bitstream::ContainsNal(bytes, 5);
            // Accept stands first in the test so that it sees IDR units too and can follow the
            // sequence from them. A break in continuity doesn't matter when the unit itself is an
            // IDR.
            if (!continuity.Accept(bytes) && !idr)
                waiting = true;
            if (waiting && !idr) {
                RequestKeyFrameThrottled();
                continue;
            }
            waiting = false;
            try {
                // Created at the first decodable unit, so a call without remote video creates no
                // decoder.
                if (!decoder)
                    decoder = CreateDecoder();
                // A nonzero result keeps the decoder but asks for a fresh key frame; an exception
                // below discards it.
                if (decoder->Decode(bytes, true, rent, sink) != 0) {
                    waiting = true;
                    RequestKeyFrameThrottled();
                }
            } catch (const std::bad_alloc&) {
                // Running out of memory isn't a bad picture: it goes up to Run and ends the
                // thread.
                throw;
            } catch (const std::exception& e) {
                traceDrop(QStringLiteral("Image de la caméra de l'autre côté écartée : ") +
                          QString::fromStdString(e.what()));
                if (decoder)
                    decoder->Dispose();
                decoder.reset();
                continuity = FrameContinuity();
                waiting = true;
                RequestKeyFrameThrottled();
            }
        }
    }
};

// Only `send` and `requestKeyFrame` are required; the other functions have defaults. The decode
// thread starts here, so its state must be filled in before the thread is created.
CameraCall::CameraCall(Send send, RequestRemoteKeyFrame requestKeyFrame, CameraCallEvents events,
                       OpenCamera openCamera, CreateEncoder createEncoder, CreateDecoder createDecoder,
                       Clock clock)
    : send_(std::move(send)), events_(std::move(events)), openCamera_(std::move(openCamera)),
      createEncoder_(std::move(createEncoder)), clock_(std::move(clock)), systemCamera_(!openCamera_)
{
    if (!send_)
        throw std::invalid_argument("send");
    if (!requestKeyFrame)
        throw std::invalid_argument("requestKeyFrame");
    // systemCamera_ was set from the empty opener in the initializer list, before this default is
    // filled in; otherwise a system camera couldn't be told from a supplied one.
    if (!openCamera_)
        openCamera_ = &CameraCall::OpenSystemCamera;
    if (!createEncoder_)
        createEncoder_ = &CameraEncoders::Create;
    if (!clock_)
        clock_ = &SteadyNanoseconds;
    decode_ = std::make_shared<CameraDecodeState>();
    decode_->RequestKeyFrame = std::move(requestKeyFrame);
    decode_->CreateDecoder = createDecoder ? std::move(createDecoder) : CreateDecoder(&H264Decoders::Create);
    decode_->RemoteImage = events_.RemoteImage;
    decode_->Clock = clock_;
    // Detached, with its own reference to the state and none to this object, so Dispose can stop
    // waiting for a stuck decoder.
    std::thread([state = decode_] { state->Run(); }).detach();
    if (systemCamera_) {
        preferenceGate_ = std::make_shared<CameraPreferenceGate>();
        preferenceGate_->Call = this;
        preferenceToken_ = Cameras::OnPreferenceChanged([gate = preferenceGate_] {
            std::lock_guard open(gate->Lock);
            if (gate->Call)
                gate->Call->OnPreferenceChanged();
        });
    }
}

CameraCall::~CameraCall()
{
    Dispose();
}

std::unique_ptr<ICameraCapture> CameraCall::OpenSystemCamera(CameraFrameHandler onFrame)
{
    // Copied out so that the opener runs without the lock, however long the opening takes.
    OpenCamera opener;
    {
        auto& forTest = SystemOpenerForTest();
        std::lock_guard lock(forTest.Lock);
        opener = forTest.Open;
    }
    if (opener)
        return opener(std::move(onFrame));
    CameraEncoders::EnsureAvailable();
    return Cameras::Open(std::move(onFrame));
}

void CameraCall::SetSystemCameraForTest(OpenCamera opener)
{
    auto& forTest = SystemOpenerForTest();
    std::lock_guard lock(forTest.Lock);
    forTest.Open = std::move(opener);
}

// Opens a camera without installing it. Both callbacks hold `this`, so the caller must dispose the
// camera before the call goes away. Pictures arriving before camera_ is set are dropped by
// OnFrame.
std::shared_ptr<ICameraCapture> CameraCall::Open()
{
    std::shared_ptr<ICameraCapture> camera =
        openCamera_([this](const CameraFrame& frame) { OnFrame(frame); });
    // The camera writes its own line when its capture stops: only forwarded here.
    camera->SetFaulted([this](const std::exception_ptr& error) {
        if (events_.Faulted)
            events_.Faulted(error);
    });
    return camera;
}

bool CameraCall::CameraOn()
{
    std::lock_guard lock(stateLock_);
    return camera_ != nullptr;
}

bool CameraCall::SetCamera(bool on)
{
    if (!on) {
        std::shared_ptr<ICameraCapture> camera;
        {
            // Taken out under the lock but disposed outside it, because OnFrame needs stateLock_
            // on the capture thread.
            std::lock_guard lock(stateLock_);
            camera = std::move(camera_);
        }
        if (camera)
            camera->Dispose();
        StopEncoder();
        return false;
    }
    {
        std::lock_guard lock(stateLock_);
        if (disposed_)
            return false;
        if (camera_)
            return true;
    }
    // Opened without the lock because it can be slow. The state is therefore checked again
    // afterwards: disposal or another SetCamera may have come first, and then this camera is the
    // surplus one.
    auto camera = Open();
    {
        std::lock_guard lock(stateLock_);
        if (!disposed_ && !camera_) {
            camera_ = std::move(camera);
            return true;
        }
    }
    camera->Dispose();
    // If another camera won, OnFrame builds a new encoder for its next picture.
    StopEncoder();
    return CameraOn();
}

void CameraCall::SetSharing(bool sharing)
{
    // The flag sets the pacing and the bit rate of encoders created later; an encoder already
    // running is adjusted in place.
    sharing_.store(sharing);
    std::lock_guard lock(stateLock_);
    if (encoder_)
        encoder_->SetBitrate(sharing ? SharingBitRate : NormalBitRate);
}

void CameraCall::RequestKeyFrame()
{
    std::lock_guard lock(stateLock_);
    if (encoder_)
        encoder_->ForceKeyFrame();
}

void CameraCall::StopEncoder()
{
    // OnFrame encodes under the same lock, so the encoder can't be disposed in the middle of a
    // picture.
    std::lock_guard lock(stateLock_);
    if (encoder_) {
        encoder_->Dispose();
        encoder_.reset();
    }
}

// Merges bursts: three changes during one switch set switchWanted_ three times but cause one
// further switch, which opens the camera preferred by then.
void CameraCall::OnPreferenceChanged()
{
    std::lock_guard lock(stateLock_);
    if (disposed_ || !camera_)
        return;
    switchWanted_ = true;
    if (switchRunning_)
        return;
    switchRunning_ = true;
    QThreadPool::globalInstance()->start([this] { RunSwitches(); });
}

// Pool thread; disposal waits for its end.
void CameraCall::RunSwitches()
{
    std::unique_lock lock(stateLock_);
    while (switchWanted_ && !disposed_) {
        // Cleared before the switch starts, so that a change arriving during it is seen by the
        // loop condition.
        switchWanted_ = false;
        lock.unlock();
        try {
            SwitchCamera();
        } catch (...) {
            Core::UnexpectedErrors::ReportTask(std::current_exception());
        }
        lock.lock();
    }
    switchWanted_ = false;
    switchRunning_ = false;
    // Notified with the lock still held, so Dispose can't get past its wait, and the object can't
    // go away, until this call has returned.
    switchEnded_.notify_all();
}

void CameraCall::SwitchCamera()
{
    std::lock_guard switching(switchLock_);
    std::shared_ptr<ICameraCapture> current;
    {
        std::lock_guard lock(stateLock_);
        if (disposed_)
            return;
        current = camera_;
    }
    if (current == nullptr)
        return;
    // The old camera stays in place, disposed, until the new one replaces it.
    current->Dispose();
    std::shared_ptr<ICameraCapture> next;
    try {
        next = Open();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // camera_ keeps the disposed old camera, so CameraOn stays true and a later preference
        // change tries again.
        Fault(std::current_exception());
        return;
    }
    {
        std::lock_guard lock(stateLock_);
        // The camera may have been switched off, or off and on again, during the opening. Then
        // camera_ differs from `current` and the new camera is dropped.
        if (!disposed_ && camera_ == current) {
            std::swap(camera_, next);
        }
    }
    // Either the replaced old camera or the unneeded new one.
    if (next)
        next->Dispose();
}

// Capture thread. Paces, previews, encodes and sends one picture; a failure is reported through
// Fault and costs that picture, while the camera stays on.
void CameraCall::OnFrame(const CameraFrame& frame)
{
    const std::int64_t now = clock_();
    const bool sharing = sharing_.load();
    // Three quarters of the nominal interval leaves room for jitter: about 50 ms at 15 a second,
    // 75 ms at 10. From a 30-a-second camera, pictures come at 33 and 67 ms after the last
    // accepted one: the first is dropped, the second taken.
    const std::int64_t gap = (1'000'000'000 / (sharing ? SharingRate : NormalRate)) * 3 / 4;
    if (lastAccepted_ && now - *lastAccepted_ < gap)
        return;
    lastAccepted_ = now;
    if (!CameraOn())
        return;
    try {
        if (events_.LocalImage) {
            // Four bytes per BGRA pixel: 640 × 480 needs 1,228,800. The buffer is replaced
            // whenever the size differs.
            const std::size_t size =
                static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height) * 4;
            if (!preview_ || preview_->Size() != size)
                preview_ = std::make_shared<PixelBuffer>(size);
            CameraPixels::ToBgra(frame, preview_->Data(), preview_->Size());
            events_.LocalImage(DecodedImage{frame.Width, frame.Height, preview_, 0});
        }
        std::optional<QByteArray> unit;
        {
            std::lock_guard lock(stateLock_);
            // Checked again under the lock: the camera may have gone off during the preview, and
            // an encoder created now would outlive StopEncoder.
            if (!camera_)
                return;
            // An encoder is tied to one picture size, so a camera switch from 640 × 480 to 1280 ×
            // 720 replaces it here.
            if (!encoder_ || encoderWidth_ != frame.Width || encoderHeight_ != frame.Height) {
                if (encoder_) {
                    encoder_->Dispose();
                    encoder_.reset();
                }
                encoder_ = createEncoder_(frame.Width, frame.Height, EncoderFrameRate,
                                          sharing ? SharingBitRate : NormalBitRate);
                encoderWidth_ = frame.Width;
                encoderHeight_ = frame.Height;
            }
            // The encoder takes milliseconds, the clock gives nanoseconds.
            unit = encoder_->Encode(frame, now / 1'000'000);
        }
        // Sent after the lock is released, so a slow send doesn't block SetCamera or Dispose. An
        // encoder may return no data for a picture, and then nothing is sent.
        if (unit && !unit->isEmpty())
            send_(*unit, std::chrono::nanoseconds(now));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Fault(std::current_exception());
    }
}

void CameraCall::Fault(const std::exception_ptr& error)
{
    Core::Trace(QStringLiteral("Caméra : ") + MessageOf(error));
    if (events_.Faulted)
        events_.Faulted(error);
}

bool CameraCall::Receive(const QByteArray& accessUnit)
{
    std::lock_guard lock(decode_->Lock);
    if (decode_->Completed)
        return false;
    if (accessUnit.isEmpty())
        return true; // nothing to decode, and an empty entry in the queue means a reset
    // The bound counts reset entries too. With 30 waiting, the next unit is dropped, yet the
    // answer is still true because the call is alive.
    if (decode_->Queue.size() >= ReceiveQueue) {
        decode_->KeyFrameNeeded = true;
        return true;
    }
    decode_->Queue.push_back(accessUnit);
    decode_->Changed.notify_all();
    return true;
}

void CameraCall::ResetRemote()
{
    // Past the queue's bound too: a reset is never dropped.
    std::lock_guard lock(decode_->Lock);
    if (decode_->Completed)
        return;
    decode_->Queue.emplace_back();
    decode_->Changed.notify_all();
}

void CameraCall::Dispose()
{
    std::shared_ptr<ICameraCapture> camera;
    {
        std::lock_guard lock(stateLock_);
        if (disposed_)
            return;
        // Set first, so that SetCamera and a running switch can no longer install a camera.
        disposed_ = true;
        camera = std::move(camera_);
    }
    if (preferenceGate_) {
        // stateLock_ is released before this: the listener takes the gate and then stateLock_, and
        // the opposite order here could deadlock.
        std::lock_guard closed(preferenceGate_->Lock);
        preferenceGate_->Call = nullptr;
    }
    preferenceToken_.reset();
    {
        // A switch in progress sees the disposal and drops the camera it opens.
        std::unique_lock lock(stateLock_);
        switchEnded_.wait(lock, [this] { return !switchRunning_; });
    }
    if (camera)
        camera->Dispose();
    StopEncoder();
    std::exception_ptr failure;
    {
        std::unique_lock lock(decode_->Lock);
        decode_->Completed = true;
        decode_->Changed.notify_all();
        // The wait releases the lock, which the decode thread needs to empty the queue and set
        // Ended. On a timeout the failure isn't read and the thread keeps its state alive by
        // itself.
        if (decode_->Changed.wait_for(lock, DecodeEndLimit, [this] { return decode_->Ended; }))
            failure = decode_->Failure;
    }
    if (failure)
        Core::Trace(QStringLiteral("Caméra de l'autre côté : ") + MessageOf(failure));
}

} // namespace Tarnivex::Media::Video
