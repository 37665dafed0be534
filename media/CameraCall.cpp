/*
 * Runs the camera side of a call: it opens a capture, limits its frame rate, shows each accepted
 * frame as a local preview and passes the encoded result to send_. Frames enter through OnFrame,
 * which creates the encoder on demand and replaces it when the picture size changes. stateLock_
 * guards camera_, encoder_, switching_ and disposed_. Cameras are moved out or looked up under
 * that lock but disposed outside it, since OnFrame takes the same lock.
 */
#include "media/CameraCall.h"

#include "core/Trace.h"
#include "media/CameraPixels.h"
#include "media/Cameras.h"

#include <new>
#include <stdexcept>

namespace Tarnivex::Media::Video {
namespace {

// The steady clock does not jump when the system time is set, so differences between frames stay
// meaningful.
std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString MessageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("erreur inconnue");
    }
}

} // namespace

CameraCall::CameraCall(Send send, CameraCallEvents events, OpenCamera openCamera, CreateEncoder createEncoder,
                       Clock clock)
    : send_(std::move(send)), events_(std::move(events)), openCamera_(std::move(openCamera)),
      createEncoder_(std::move(createEncoder)), clock_(std::move(clock)), systemCamera_(!openCamera_)
{
    if (!send_)
        throw std::invalid_argument("send");
    if (!openCamera_)
        openCamera_ = &CameraCall::OpenSystemCamera;
    if (!createEncoder_)
        createEncoder_ = &CameraEncoders::Create;
    if (!clock_)
        clock_ = &SteadyNanoseconds;
    // systemCamera_ was set before the default opener was filled in, so it is true only when the
    // caller supplied none. An injected camera does not follow the system preference.
    if (systemCamera_)
        preferenceToken_ = Cameras::OnPreferenceChanged([this] {
            std::future<void> previous;
            {
                std::lock_guard lock(stateLock_);
                if (disposed_ || !camera_)
                    return;
                // Moving the future out leaves switching_ empty. Assigning over a running
                // std::async future would block in its release while stateLock_ is held, and
                // SwitchCamera needs that lock.
                previous = std::move(switching_);
            }
            if (previous.valid())
                previous.wait();
            std::lock_guard lock(stateLock_);
            if (!disposed_)
                switching_ = std::async(std::launch::async, [this] { SwitchCamera(); });
        });
}

CameraCall::~CameraCall()
{
    Dispose();
}

std::unique_ptr<ICameraCapture> CameraCall::OpenSystemCamera(CameraFrameHandler onFrame)
{
    // Checked before the camera is opened, so a throw here leaves no device open.
    CameraEncoders::EnsureAvailable();
    return Cameras::Open(std::move(onFrame));
}

std::unique_ptr<ICameraCapture> CameraCall::Open()
{
    // Both callbacks capture this, so a capture has to be disposed before the CameraCall goes
    // away; the destructor does so through Dispose.
    auto camera = openCamera_([this](const CameraFrame& frame) { OnFrame(frame); });
    camera->SetFaulted([this](const std::exception_ptr& error) { Fault(error); });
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
        // Once camera_ is empty, OnFrame stops before creating an encoder, so StopEncoder below
        // cannot be undone by a late frame.
        std::unique_ptr<ICameraCapture> camera;
        {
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
    // Opening happens without the lock, so Dispose or another SetCamera may run meanwhile; the
    // state is checked again before the new camera is stored.
    auto camera = Open();
    {
        std::lock_guard lock(stateLock_);
        if (!disposed_ && !camera_) {
            camera_ = std::move(camera);
            return true;
        }
    }
    // The race was lost and this camera is surplus. If another one is in place, its next accepted
    // frame creates a fresh encoder.
    camera->Dispose();
    StopEncoder();
    return CameraOn();
}

void CameraCall::SetSharing(bool sharing)
{
    // Stored first so that an encoder created later starts at the right bit rate; one that already
    // exists is adjusted in place.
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
    std::lock_guard lock(stateLock_);
    if (encoder_) {
        encoder_->Dispose();
        encoder_.reset();
    }
}

void CameraCall::SwitchCamera()
{
    // Lets one switch run at a time; stateLock_ is taken only briefly inside it.
    std::lock_guard switching(switchLock_);
    ICameraCapture* current;
    {
        std::lock_guard lock(stateLock_);
        if (disposed_)
            return;
        current = camera_.get();
    }
    if (current == nullptr)
        return;
    // The old camera stays in place, disposed, until the new one replaces it.
    current->Dispose();
    std::unique_ptr<ICameraCapture> next;
    try {
        next = Open();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Fault(std::current_exception());
        return;
    }
    {
        std::lock_guard lock(stateLock_);
        // If the camera was turned off or replaced during the opening, camera_ no longer equals
        // current and the new capture is dropped below.
        if (!disposed_ && camera_.get() == current) {
            std::swap(camera_, next);
        }
    }
    // Either the replaced old camera or the unneeded new one.
    if (next)
        next->Dispose();
}

void CameraCall::OnFrame(const CameraFrame& frame)
{
    const std::int64_t now = clock_();
    const bool sharing = sharing_.load();
    // Three quarters of the nominal interval lets frames that arrive a little early through. A
    // rate of 30, for example, gives 33,333,333 ns and a gap of 24,999,999 ns.
    const std::int64_t gap = (1'000'000'000 / (sharing ? SharingRate : NormalRate)) * 3 / 4;
    if (lastAccepted_ && now - *lastAccepted_ < gap)
        return;
    // lastAccepted_ and preview_ are used without stateLock_, so this method counts on frames
    // arriving one at a time.
    lastAccepted_ = now;
    if (!CameraOn())
        return;
    try {
        if (events_.LocalImage) {
            const std::size_t size =
                static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height) * 4;
            // The buffer is reused while the size stays the same. A receiver of LocalImage that
            // keeps the pointer sees the next frame written over its picture.
            if (!preview_ || preview_->Size() != size)
                preview_ = std::make_shared<PixelBuffer>(size);
            CameraPixels::ToBgra(frame, preview_->Data(), preview_->Size());
            events_.LocalImage(DecodedImage{frame.Width, frame.Height, preview_, 0});
        }
        std::optional<QByteArray> unit;
        {
            std::lock_guard lock(stateLock_);
            if (!camera_)
                return;
            // An encoder is tied to one picture size; going from 640 × 480 to 1280 × 720 disposes
            // it and creates another.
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
            // The encoder takes milliseconds, while send_ below gets the same instant in
            // nanoseconds.
            unit = encoder_->Encode(frame, now / 1'000'000);
        }
        // Sent after the lock is released, so send_ may call back into this object. No unit or an
        // empty one sends nothing.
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

void CameraCall::Dispose()
{
    std::unique_ptr<ICameraCapture> camera;
    std::future<void> switching;
    {
        std::lock_guard lock(stateLock_);
        if (disposed_)
            return;
        // Set before anything is torn down, so a preference change or a camera still being opened
        // sees it and gives up. A second call returns above.
        disposed_ = true;
        camera = std::move(camera_);
        switching = std::move(switching_);
    }
    // The subscription goes first so that no new switch starts; the running one is awaited without
    // stateLock_, which it needs to finish.
    preferenceToken_.reset();
    if (switching.valid())
        switching.wait();
    if (camera)
        camera->Dispose();
    StopEncoder();
}

} // namespace Tarnivex::Media::Video
