#pragma once

#include "session/ScreenStream.h"
#include "session/ScreenStreamOwner.h"

#include "core/Event.h"
#include "core/TimeSource.h"
#include "localization/CodedText.h"
#include "media/audio/IAudioCapture.h"
#include "protocols/ClipboardImageAssembler.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"
#include "protocols/ScreenLayoutProtocol.h"
#include "transport/rtc/PeerState.h"

#include <QFuture>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
namespace Tarnivex::Media {
class OpusAudioDecoder;
class OpusReceiver;
class PlaybackBuffer;
} // namespace Tarnivex::Media

namespace Tarnivex::Session {

class SessionRecorder;

using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ResolutionResult;
using Contracts::Screen::ScreenInfo;
using Contracts::Screen::ScreenLayout;
using Contracts::Screen::ScreenResolutions;
using Contracts::Screen::ScreenSize;

// One screen-viewing session with the remote computer of a support request: it asks the server for the ICE
// servers, offers a screen-receiving peer through the server's screen route and applies the answer, then
// receives up to four screens and the computer's sound and the agent's messages. It owns the screens' decode
// streams, the clock synchronisation and latency figures, the screen sound, the transfer engine on the
// "files" channel and, when the server asks, the recorder.
//
// Threads: the operations are called on the UI thread, whose event loop also runs the server calls and the
// report timer. Frames, sound, states and messages are handled on the WebRTC library's threads, the report
// tick on the thread pool, and ImageReady is raised on the screen's decode thread: no event is raised on the
// UI thread. Create with std::make_shared, start once, dispose once (before the last reference goes, so that
// the peer, the engine and the decode threads end on the UI thread).
class ScreenViewer : public std::enable_shared_from_this<ScreenViewer> {
public:
    using PlayerFactory = std::function<std::unique_ptr<Media::IAudioPlayer>(
        std::shared_ptr<Media::PlaybackBuffer>, Media::AudioFaultHandler)>;

    struct Options {
        // The screen sound's player; the sound server's by default.
        PlayerFactory Players;
        // Trace lines; the process's trace output by default.
        ScreenStreamOwner::TraceSink Trace;
        // Screen decoders; the decoding library's by default.
        ScreenStream::DecoderFactory Decoders;
    };

    static constexpr TimeSpan DefaultReportInterval{10'000'000};
    static constexpr TimeSpan MinReportInterval{2'000'000};
    static constexpr TimeSpan PingInterval{10'000'000};
    static constexpr std::chrono::seconds StopLimit{3};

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
    bool SetResolution(std::int32_t screen, ScreenSize size);
    bool RestoreResolution(std::int32_t screen);
    std::optional<ScreenResolutions> ResolutionsOf(std::int32_t screen) const;
    void ImageShown(const ScreenImage& image) { owner_.ImageShown(image); }
    LatencyReport Latency() const { return owner_.Latency(); }
    Media::PixelBufferPtr Rent(std::size_t minimumLength) { return owner_.Rent(minimumLength); }
    void ReturnImageBuffer(Media::PixelBufferPtr buffer) { owner_.ReturnImageBuffer(std::move(buffer)); }
    void StopAudio();
    // Clamped to 0.2 s .. 1 s; a new value moves the running timer's next tick and period.
    void SetReportInterval(TimeSpan interval);

    // State read by the view.
    std::optional<QUuid> SessionId() const;
    std::shared_ptr<Transport::ScreenReceiverPeer> Peer() const { return peer_.load(); }
    std::shared_ptr<Transport::Files::FileTransferEngine> FileEngine() const { return engine_.load(); }
    std::shared_ptr<const std::vector<std::int32_t>> ShownScreens() const { return shown_.load(); }
    std::vector<ScreenInfo> Screens() const { return layout_.load()->Screens; }
    bool GuideAvailable() const { return layout_.load()->Guide; }
    bool ClipboardFilesAvailable() const { return layout_.load()->ClipboardFiles; }
    bool ClipboardImagesAvailable() const { return layout_.load()->ClipboardImages; }
    bool PlainBackgroundAvailable() const { return layout_.load()->PlainBackground; }
    bool ResolutionAvailable() const { return layout_.load()->Resolution; }
    std::int32_t AnnotationMode() const { return layout_.load()->AnnotationLevel; }
    bool Control() const { return control_.load(); }
    bool Audio() const;
    bool PlainBackground() const { return plainBackground_.load(); }
    std::int32_t Quality() const { return quality_.load(); }
    std::optional<Localization::CodedText> Unavailable() const;
    std::optional<Contracts::Screen::SenderRate> SenderRate() const;
    std::optional<QString> Route() const;
    std::optional<QString> RouteText() const;
    TimeSpan ReportInterval() const { return TimeSpan(reportInterval_.load()); }
    std::int64_t DecodedImages() const { return owner_.DecodedImages(); }
    std::int64_t RepairedImages() const { return owner_.RepairedImages(); }
    std::int64_t DroppedUnits() const { return owner_.DroppedUnits(); }

    // Raised on the screen's decode thread; the handler owns the image's buffer and gives it back with
    // ReturnImageBuffer.
    const Core::Event<const ScreenImage&>& ImageReady() const { return owner_.ImageReady; }
    Core::Event<const Transport::PeerState&> StateChanged;
    Core::Event<const std::vector<ScreenInfo>&> LayoutChanged;
    Core::Event<const PointerPosition&> PointerMoved;
    Core::Event<const PointerShape&> PointerShapeChanged;
    Core::Event<const QString&> ClipboardReceived;
    Core::Event<const QByteArray&> ClipboardImageReceived;
    Core::Event<const std::vector<QUuid>&> ClipboardFilesAnnounced;
    Core::Event<const ResolutionResult&> ResolutionChanged;
    Core::Event<> RecordingInterrupted;

private:
    struct StartState;

    QCoro::Task<void> RunStartAsync(std::shared_ptr<ScreenViewer> self, std::stop_token caller,
                                    std::shared_ptr<StartState> state);
    QCoro::Task<void> StepsAsync(std::stop_token stop);
    static QCoro::Task<void> WaitStartAsync(std::shared_ptr<StartState> state);
    void Subscribe(Transport::ScreenReceiverPeer& peer);

    void OnFrame(const Transport::ReceivedFrame& frame);
    void OnAudio(const Transport::ReceivedFrame& frame);
    void OnState(Transport::PeerState state);
    void OnMessage(const Transport::DataChannelMessage& message);
    void OnScreenFeedback(QByteArrayView bytes);
    void OnLayout(const ScreenLayout& layout);
    void OnPointer(const PointerPosition& position);
    void OnReliableInput(QByteArrayView bytes);

    std::shared_ptr<ScreenStream> StreamOf(std::int32_t screen);
    std::shared_ptr<ScreenStream> ExistingStream(std::int32_t screen) const;
    bool SendFeedback(const QString& message) const;
    bool SendReliable(const QString& message) const;
    void SendShow(const std::vector<std::int32_t>& screens) const;

    void StartReportTimer(TimeSpan delay, bool firing);
    void OnReportTimer();
    void ReportTick();

    const std::shared_ptr<Server::ApiClient> api_;
    const QUuid requestId_;
    Core::TimeSource& time_;
    PlayerFactory players_;
    ScreenStream::DecoderFactory decoders_;
    ScreenStreamOwner owner_;

    std::stop_source cancel_;
    std::atomic<int> disposed_{0};
    bool started_ = false;
    std::shared_ptr<StartState> start_;

    mutable std::mutex stateMutex_;
    std::optional<QUuid> sessionId_;
    std::optional<Localization::CodedText> unavailable_;
    std::optional<Contracts::Screen::SenderRate> senderRate_;
    std::optional<QString> route_;
    std::optional<QString> routeText_;

    std::atomic<std::shared_ptr<Transport::ScreenReceiverPeer>> peer_;
    std::atomic<std::shared_ptr<Transport::Files::FileTransferEngine>> engine_;
    std::atomic<std::shared_ptr<SessionRecorder>> recorder_;

    std::atomic<std::shared_ptr<const std::vector<std::int32_t>>> shown_;
    std::atomic<std::shared_ptr<const ScreenLayout>> layout_;
    std::atomic<std::shared_ptr<const std::map<std::int32_t, ScreenResolutions>>> resolutions_;
    std::atomic<bool> control_{true};
    bool audio_ = true; // guarded by soundMutex_
    std::atomic<bool> plainBackground_{true};
    std::atomic<std::int32_t> quality_{0};

    std::mutex streamsMutex_;
    std::array<std::atomic<std::shared_ptr<ScreenStream>>, 4> streams_;

    std::array<std::atomic<std::int64_t>, 4> lastPointerSequence_;
    std::atomic<bool> pointerShapeReceived_{false};
    Contracts::Screen::ClipboardImageAssembler clipboardImages_;

    mutable std::mutex soundMutex_;
    std::shared_ptr<Media::OpusAudioDecoder> soundDecoder_;
    std::shared_ptr<Media::PlaybackBuffer> soundBuffer_;
    std::unique_ptr<Media::OpusReceiver> soundReceiver_;
    std::unique_ptr<Media::IAudioPlayer> player_;
    float gain_ = 1.0f;

    // Report timer (UI thread) and the tick's bookkeeping (one tick at a time).
    std::atomic<std::int64_t> reportInterval_{DefaultReportInterval.count()};
    std::unique_ptr<Core::TimerHandle> timer_;
    std::unique_ptr<Core::TimerHandle> firedTimer_;
    bool timerStopped_ = false;
    QFuture<void> tick_;
    TimeSpan lastReportAt_;
    std::int64_t lastBytes_ = 0;
    std::int64_t lastFrames_ = 0;
    std::int64_t lastLoss_ = 0;
    TimeSpan lastPingAt_{0};

    // Last, so that they end first: no handler of the peer runs once the viewer is being taken apart.
    std::vector<Core::Subscription> peerSubscriptions_;
};

} // namespace Tarnivex::Session
