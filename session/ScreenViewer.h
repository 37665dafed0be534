#pragma once

#include "session/ScreenChannels.h"
#include "session/ScreenImage.h"
#include "session/ScreenLink.h"
#include "session/ScreenReports.h"
#include "session/ScreenSound.h"
#include "session/ScreenStream.h"
#include "session/ScreenStreamOwner.h"

#include "core/Event.h"
#include "core/TimeSource.h"
#include "localization/CodedText.h"
#include "media/audio/IAudioCapture.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"
#include "protocols/ScreenLayoutProtocol.h"
#include "transport/rtc/PeerState.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace Tarnivex::Server {
class ApiClient;
}
namespace Tarnivex::Transport {
class ScreenReceiverPeer;
}
namespace Tarnivex::Transport::Files {
class FileTransferEngine;
}

namespace Tarnivex::Session {

class SessionRecorder;

// One screen-viewing session with the remote computer of a support request: it asks the server for the ICE
// servers, offers a screen-receiving peer through the server's screen route and applies the answer, then
// receives up to four screens and the computer's sound and the agent's messages. It is the face of its
// parts, each with a thread rule of its own: the link (ScreenLink: the peer, the signalling, the state),
// the channels (ScreenChannels: each agent message by label and type to its reader and event), the streams
// (ScreenStreamOwner: the decode streams, clock synchronisation and latency figures), the sound
// (ScreenSound), the reports (ScreenReports) and, when the server asks, the recorder, which takes the
// frames itself. The face keeps the technician's choices and resends them after each "layout".
//
// Threads: the operations are called on the UI thread, whose event loop also runs the server calls and the
// report timer. Frames, sound, states and messages are handled on the WebRTC library's threads, the report
// tick on the thread pool, and ImageReady is raised on the screen's decode thread: no event is raised on the
// UI thread. The events of the channels and the link are theirs (the face refers to them), so that a
// subscriber is called by the part that raises it. Create with std::make_shared, start once, dispose once
// (before the last reference goes, so that the peer, the engine and the decode threads end on the UI
// thread).
class ScreenViewer : public std::enable_shared_from_this<ScreenViewer> {
public:
    using PlayerFactory = ScreenSound::PlayerFactory;

    struct Options {
        // The screen sound's player; the sound server's by default.
        PlayerFactory Players;
        // Trace lines; the process's trace output by default.
        ScreenStreamOwner::TraceSink Trace;
        // Screen decoders; the decoding library's by default.
        ScreenStream::DecoderFactory Decoders;
    };

    static constexpr TimeSpan DefaultReportInterval = ScreenReports::DefaultInterval;
    static constexpr TimeSpan MinReportInterval = ScreenReports::MinInterval;
    static constexpr TimeSpan PingInterval = ScreenReports::PingInterval;
    static constexpr std::chrono::seconds StopLimit = ScreenLink::StopLimit;

    // A null API client is refused (Core::ArgumentError naming "api"). Nothing is connected before
    // StartAsync.
    ScreenViewer(std::shared_ptr<Server::ApiClient> api, QUuid requestId,
                 Core::TimeSource& time = Core::TimeSource::System(), Options options = {});
    ~ScreenViewer();
    ScreenViewer(const ScreenViewer&) = delete;
    ScreenViewer& operator=(const ScreenViewer&) = delete;

    // Starts the session once. Throws Core::ObjectDisposedError after disposal and
    // Core::InvalidOperationError ("Affichage déjà démarré.") on a second call; the steps' own failures
    // fail the task.
    QCoro::Task<void> StartAsync(std::stop_token stop = {});
    // Ends the session once; later calls complete at once. Never throws for the start's failures.
    QCoro::Task<void> DisposeAsync();

    void Show(std::span<const std::int32_t> screens);
    void RequestFullImage();
    void RequestKeyFrame(std::int32_t screen);
    void SetControl(bool on);
    void SetQuality(std::int32_t mode);
    void SetPlainBackground(bool plain);
    void SetAudio(bool on);
    void SetVolume(double volume);
    void HideGuide();
    void SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y);
    bool WakeDisplay();
    bool SendClipboard(const QString& message);
    bool SendClipboard(std::span<const QString> messages);
    bool SetResolution(std::int32_t screen, Contracts::Screen::ScreenSize size);
    bool RestoreResolution(std::int32_t screen);
    std::optional<Contracts::Screen::ScreenResolutions> ResolutionsOf(std::int32_t screen) const;
    void ImageShown(const ScreenImage& image) { owner_.ImageShown(image); }
    LatencyReport Latency() const { return owner_.Latency(); }
    LatencyCounts EndToEndCounts() const { return owner_.EndToEndCounts(); }
    Media::PixelBufferPtr Rent(std::size_t minimumLength) { return owner_.Rent(minimumLength); }
    void ReturnImageBuffer(Media::PixelBufferPtr buffer) { owner_.ReturnImageBuffer(std::move(buffer)); }
    void StopAudio();
    // Clamped to 0.2 s .. 1 s; a new value moves the running timer's next tick and period.
    void SetReportInterval(TimeSpan interval);

    // State read by the view.
    std::optional<QUuid> SessionId() const { return link_.SessionId(); }
    std::shared_ptr<Transport::ScreenReceiverPeer> Peer() const { return link_.Peer(); }
    std::shared_ptr<Transport::Files::FileTransferEngine> FileEngine() const { return link_.FileEngine(); }
    // The server asked for this session to be recorded (the recorder exists once started).
    bool Records() const { return recorder_.load() != nullptr; }
    std::shared_ptr<const std::vector<std::int32_t>> ShownScreens() const { return shown_.load(); }
    std::vector<Contracts::Screen::ScreenInfo> Screens() const { return channels_.Layout()->Screens; }
    bool GuideAvailable() const { return channels_.Layout()->Guide; }
    bool ClipboardFilesAvailable() const { return channels_.Layout()->ClipboardFiles; }
    bool ClipboardImagesAvailable() const { return channels_.Layout()->ClipboardImages; }
    bool PlainBackgroundAvailable() const { return channels_.Layout()->PlainBackground; }
    bool ResolutionAvailable() const { return channels_.Layout()->Resolution; }
    std::int32_t AnnotationMode() const { return channels_.Layout()->AnnotationLevel; }
    bool Control() const { return channels_.InputAllowed(); }
    bool Audio() const { return sound_->Audio(); }
    bool PlainBackground() const { return plainBackground_.load(); }
    std::int32_t Quality() const { return quality_.load(); }
    std::optional<Localization::CodedText> Unavailable() const { return channels_.Unavailable(); }
    std::optional<Contracts::Screen::SenderRate> SenderRate() const { return channels_.SenderRate(); }
    std::optional<QString> Route() const { return link_.Route(); }
    std::optional<QString> RouteText() const { return link_.RouteText(); }
    TimeSpan ReportInterval() const { return reports_.Interval(); }
    std::int64_t DecodedImages() const { return owner_.DecodedImages(); }
    std::int64_t RepairedImages() const { return owner_.RepairedImages(); }
    std::int64_t DroppedUnits() const { return owner_.DroppedUnits(); }
    std::int64_t DroppedUnits(UnitDrop reason) const { return owner_.DroppedUnits(reason); }

    // Raised on the screen's decode thread; the handler owns the image's buffer and gives it back with
    // ReturnImageBuffer.
    const Core::Event<const ScreenImage&>& ImageReady() const { return owner_.ImageReady; }
    Core::Event<const Transport::PeerState&>& StateChanged;
    Core::Event<const std::vector<Contracts::Screen::ScreenInfo>&> LayoutChanged;
    Core::Event<const Contracts::Screen::PointerPosition&>& PointerMoved;
    Core::Event<const Contracts::Screen::PointerShape&>& PointerShapeChanged;
    Core::Event<const QString&>& ClipboardReceived;
    Core::Event<const QByteArray&>& ClipboardImageReceived;
    Core::Event<const std::vector<QUuid>&>& ClipboardFilesAnnounced;
    Core::Event<const Contracts::Screen::ResolutionResult&>& ResolutionChanged;
    // Raised on the transport thread: a screen's stream declares a picture beyond what the console shows.
    Core::Event<const RefusedPicture&>& PictureRefused;
    Core::Event<> RecordingInterrupted;

private:
    struct StartState;

    QCoro::Task<void> RunStartAsync(std::shared_ptr<ScreenViewer> self, std::stop_token caller,
                                    std::shared_ptr<StartState> state);
    QCoro::Task<void> StepsAsync(std::stop_token stop);
    static QCoro::Task<void> WaitStartAsync(std::shared_ptr<StartState> state);

    void OnLayout(const Contracts::Screen::ScreenLayout& layout, bool changed);
    void OnPong(std::int32_t pingId, const std::vector<Contracts::Screen::ScreenClock>& clocks,
                std::optional<std::int32_t> reportInterval);
    bool SendFeedback(const QString& message) const;
    bool SendReliable(const QString& message) const;
    void SendShow(const std::vector<std::int32_t>& screens) const;

    const std::shared_ptr<Server::ApiClient> api_;
    const QUuid requestId_;
    Core::TimeSource& time_;
    // The parts, in the order they go (last first).
    ScreenStreamOwner owner_;
    std::stop_source cancel_;
    const std::shared_ptr<ScreenSound> sound_;
    ScreenLink link_;
    ScreenChannels channels_;
    ScreenReports reports_;
    std::atomic<std::shared_ptr<SessionRecorder>> recorder_;

    std::atomic<int> disposed_{0};
    bool started_ = false;
    std::shared_ptr<StartState> start_;

    // The technician's choices (control is the channels' input gate, audio the sound's), resent after
    // every "layout".
    std::atomic<std::shared_ptr<const std::vector<std::int32_t>>> shown_;
    std::atomic<bool> plainBackground_{true};
    std::atomic<std::int32_t> quality_{0};

    // Last, so that they end first: no handler of a part runs once the viewer is being taken apart.
    std::vector<Core::Subscription> subscriptions_;
};

} // namespace Tarnivex::Session
