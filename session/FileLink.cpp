/*
 * Keeps a peer link for files, with voice and camera when accepted, running for one request by
 * connecting again after each failure or loss. Start launches a loop in which each pass fetches
 * the ICE servers, builds a peer and its engine, trades offer and answer through the server and
 * waits for the outcome. An opened link holds the pass in OpenedAsync until it ends, and
 * EndAttemptAsync then tears it down, as it does for a failed one. DisposeAsync stops the loop and
 * waits for that teardown.
 */
#include "FileLink.h"

#include "LinkRetry.h"

#include "core/DelayAsync.h"
#include "core/ErrorSink.h"
#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "server/http/AppApiException.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/FileLinkPeer.h"

#include <algorithm>
#include <new>

namespace Tarnivex::Session {

using Transport::FileLinkPeer;
using Transport::PeerState;
using Transport::Files::FileTransferEngine;
using Transport::Files::RtcFileChannel;

namespace {

// The peer's state as the attempt waits for it. The peer reports on the library's threads; the outcome is
// settled on the main thread, in the order the reports came, and the waiters resume later still. The link
// counts as connected once the peer is and its "files" channel is open: the engine's first request (the
// owner's greeting) goes out as soon as the link opens.
struct Signals {
    enum First { None, Connected, Ended };
    // This latch ends the wait for a connection, successful or not; the next one marks the end of
    // the peer and is what an opened link waits for.
    Core::AsyncLatch settled;
    Core::AsyncLatch ended;
    First first = None;
    bool peerConnected = false;
    bool filesOpen = false;

    void Settle(First outcome)
    {
        // The first outcome stands. If the peer connects and fails before the waiter resumes, the
        // attempt still counts as opened and its wait on the other latch then finds the end
        // already reported.
        if (first == None)
            first = outcome;
        settled.Set();
    }
    void OnState(PeerState state)
    {
        if (state == PeerState::Connected) {
            // The connection and the channel may be reported in either order, so each handler
            // records its half and the second one settles.
            peerConnected = true;
            if (filesOpen)
                Settle(Connected);
            return;
        }
        Settle(Ended);
        ended.Set();
    }
    void OnFilesOpen()
    {
        filesOpen = true;
        if (peerConnected)
            Settle(Connected);
    }
};

using Core::MessageOf;

} // namespace

// What one pass owns. It lives in ConnectOnceAsync, which outlasts the calls that receive it by
// reference, and its pointers stay null for steps not reached.
struct FileLink::Attempt {
    FileLinkMedia media = FileLinkMedia::VoiceAndCamera;
    std::shared_ptr<FileLinkPeer> peer;
    std::shared_ptr<FileTransferEngine> engine;
    std::shared_ptr<VoiceLink> voice;
    std::shared_ptr<Signals> signals;
    Core::Subscription stateSubscription;
    Core::Subscription openSubscription;
    // Decides whether Closed is raised and whether the failure count starts over.
    bool opened = false;
};

FileLink::FileLink(std::shared_ptr<Server::ApiClient> api, QUuid requestId,
                   std::shared_ptr<Transport::Files::PartialReceipts> receipts, Core::TimeSource& time,
                   VoiceCall::Streams streams, VoiceLink::CameraParts camera)
    : api_(std::move(api)), requestId_(requestId), receipts_(std::move(receipts)), time_(time),
      streams_(std::move(streams)), camera_(std::move(camera))
{
}

FileLink::~FileLink() = default;

FileLinkMedia FileLink::FallBack(FileLinkMedia media)
{
    // Each refusal drops one medium, and after files alone the cycle begins again with voice and
    // camera.
    switch (media) {
    case FileLinkMedia::VoiceAndCamera:
        return FileLinkMedia::Voice;
    case FileLinkMedia::Voice:
        return FileLinkMedia::FilesOnly;
    default:
        return FileLinkMedia::VoiceAndCamera;
    }
}

FileLinkMedia FileLink::AfterRefusal(FileLinkMedia current, std::optional<FileLinkMedia> lastOpened)
{
    // Media that once worked are offered again rather than reduced: after a link opened with
    // voice, a refusal leads to voice again. With no such link, voice and camera become voice.
    return lastOpened ? *lastOpened : FallBack(current);
}

void FileLink::Start()
{
    // A second call does nothing, so a single loop runs. The link must be owned by a shared
    // pointer for shared_from_this to work.
    if (started_)
        return;
    started_ = true;
    Core::FireAndForget(RunLoopAsync(shared_from_this(), cancel_.get_token()));
}

QCoro::Task<void> FileLink::RunLoopAsync(std::shared_ptr<FileLink> self, std::stop_token stop)
{
    // The loop holds the link until it ends, whoever else lets go of it.
    const auto holder = std::move(self);
    const auto ended = loopEnded_;
    try {
        auto loop = RunAsync(stop);
        co_await loop;
    } catch (const Core::OperationCanceledException&) {
        // The end of a disposal.
    } catch (...) {
        // Set on the failing path too, or DisposeAsync would wait forever.
        ended->Set();
        throw;
    }
    ended->Set();
}

QCoro::Task<void> FileLink::RunAsync(std::stop_token stop)
{
    int failures = 0;
    while (!stop.stop_requested()) {
        auto attempt = ConnectOnceAsync(stop);
        const bool opened = co_await attempt;
        // Counts failures in a row for the retry delay: two failures and then an opened link give
        // 1, 2 and 0.
        failures = opened ? 0 : failures + 1;
        // Checked before the pause, so a stopped link or an ended request does not sit through one
        // more delay.
        if (stop.stop_requested() || requestGone_)
            break;
        auto pause = Core::DelayAsync(time_, LinkRetry::Delay(failures), stop);
        co_await pause;
    }
}

QCoro::Task<bool> FileLink::ConnectOnceAsync(std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    Attempt attempt;
    // Kept aside because a handler cannot await: the attempt is torn down first and the exception
    // then rethrown, which ends the loop. The other failures are traced at most and lead to a
    // retry.
    std::exception_ptr outOfMemory;
    try {
        auto iceTask = api_->GetIceServersAsync(requestId_, stop);
        const Contracts::List<QString> urls = co_await iceTask;
        attempt.media = nextMedia_;
        QStringList iceServers;
        if (urls)
            for (const auto& url : *urls)
                iceServers.append(url);
        // The last two arguments ask for voice and camera: both false for files only, true and
        // false for voice, both true for voice with camera.
        attempt.peer =
            std::make_shared<FileLinkPeer>(iceServers, true, attempt.media != FileLinkMedia::FilesOnly,
                                           attempt.media == FileLinkMedia::VoiceAndCamera);
        attempt.engine = RtcFileChannel::CreateEngine(attempt.peer);
        attempt.engine->SetPartialReceipts(receipts_);
        attempt.signals = std::make_shared<Signals>();

        // A report posted to the main thread may run after the attempt is over; the weak pointer
        // then finds nothing and the report is dropped.
        std::weak_ptr<Signals> weakSignals = attempt.signals;
        // Both subscriptions are made before the offer, so that no report of the connection is
        // missed.
        attempt.stateSubscription =
            attempt.peer->StateChanged.Subscribe([weakSignals](auto&, const PeerState& state) {
                // Passing states are filtered out here because OnState takes anything other than
                // Connected as the end.
                if (state != PeerState::Connected && state != PeerState::Failed && state != PeerState::Closed)
                    return;
                Core::PostToMain([weakSignals, state] {
                    if (const auto signals = weakSignals.lock())
                        signals->OnState(state);
                });
            });
        attempt.openSubscription =
            attempt.peer->ChannelOpened.Subscribe([weakSignals](auto&, const QString& label) {
                if (label != RtcFileChannel::Label)
                    return;
                Core::PostToMain([weakSignals] {
                    if (const auto signals = weakSignals.lock())
                        signals->OnFilesOpen();
                });
            });

        auto offerTask = attempt.peer->CreateOfferAsync(stop);
        const QString offer = co_await offerTask;
        auto answerTask = api_->StartFileLinkAsync(requestId_, offer, stop);
        const Contracts::FileLinkAnswerResponse answer = co_await answerTask;
        auto applyTask = attempt.peer->ApplyAnswerAsync(answer.Sdp(), stop);
        co_await applyTask;

        // A peer that neither connects nor ends within the limit leaves the attempt unopened,
        // which counts as a failure.
        auto settledTask = attempt.signals->settled.WaitAsync(stop, &time_, ConnectLimit);
        const bool settled = co_await settledTask;
        if (settled && attempt.signals->first == Signals::Connected) {
            // Returns when the opened link has ended, so this method lasts as long as the link
            // does.
            auto openTask = OpenedAsync(attempt, stop);
            co_await openTask;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = std::current_exception();
    } catch (const Core::OperationCanceledException& e) {
        // A cancellation asked for by the stop token is the normal end and is not traced.
        if (!stop.stop_requested())
            Core::Trace(u"Liaison des fichiers non établie : "_qs + MessageOf(e));
    } catch (const Server::AppApiException& e) {
        if (e.ErrorCode() == QStringLiteral("screen_unavailable")) {
            nextMedia_ = AfterRefusal(nextMedia_, lastOpenedMedia_);
            Core::Trace(u"Liaison des fichiers refusée par l'agent ; prochaine offre : "_qs +
                        FileLinkMediaName(nextMedia_) + u"."_qs);
        } else if (e.StatusCode() == 404 && e.ErrorCode() == QStringLiteral("not_found")) {
            // The request has ended: whoever ends it closes the link too, and until then nothing is retried.
            requestGone_ = true;
            Core::Trace(u"Liaison des fichiers arrêtée : la demande n'existe plus sur le serveur."_qs);
        } else {
            Core::Trace(u"Liaison des fichiers non établie : "_qs + MessageOf(e));
        }
    } catch (const std::exception& e) {
        Core::Trace(u"Liaison des fichiers non établie : "_qs + MessageOf(e));
    } catch (...) {
        Core::Trace(u"Liaison des fichiers non établie : erreur inconnue."_qs);
    }
    // Placed after the handlers so that success, failure and cancellation all pass through it.
    auto ending = EndAttemptAsync(attempt);
    co_await ending;
    if (outOfMemory)
        std::rethrow_exception(outOfMemory);
    const bool opened = attempt.opened;
    co_return opened;
}

QCoro::Task<void> FileLink::OpenedAsync(Attempt& attempt, std::stop_token stop)
{
    // Set before the event: if a handler of Opened throws, the attempt ends through the caller's
    // handlers and Closed is still raised for it.
    attempt.opened = true;
    lastOpenedMedia_ = attempt.media;
    Opened.RaiseOrThrow(*this, attempt.engine);
    if (attempt.peer->HasVoice()) {
        // Stored in the attempt before the event, so a throwing handler does not keep the voice
        // link from being disposed.
        attempt.voice = std::make_shared<VoiceLink>(attempt.peer, streams_, camera_);
        VoiceOpened.RaiseOrThrow(*this, attempt.voice);
    }
    auto endedTask = attempt.signals->ended.WaitAsync(stop);
    co_await endedTask;
}

QCoro::Task<void> FileLink::EndAttemptAsync(Attempt& attempt)
{
    // Taken down in reverse order of use: voice and engine both work over the peer, so the peer
    // goes last.
    if (attempt.voice) {
        // A handler's failure is reported; it never keeps the attempt from being torn down.
        VoiceClosed.Raise(*this, attempt.voice);
        // Its closing waits for the devices and the call's threads: off this thread, which goes on meanwhile.
        auto disposed = VoiceLink::DisposeAsync(attempt.voice);
        co_await disposed;
    }
    // Raised while the engine is not yet closed, and just for an attempt that reached OpenedAsync.
    if (attempt.opened && attempt.engine)
        Closed.Raise(*this, attempt.engine);
    if (attempt.engine) {
        attempt.engine->Close(Localization::CodedText(
            u"file_link_lost"_qs, u"La liaison des fichiers avec le poste du client est perdue."_qs));
        attempt.engine->Dispose();
    }
    if (attempt.peer) {
        // Unsubscribed first, so that disposing the peer does not report a state for an attempt
        // already over.
        attempt.stateSubscription.Reset();
        attempt.openSubscription.Reset();
        attempt.peer->Dispose();
    }
}

QCoro::Task<void> FileLink::DisposeAsync()
{
    auto keepAlive = shared_from_this();
    cancel_.request_stop();
    // Without a started loop nothing would ever set the latch, and the wait would not return.
    if (started_) {
        const auto ended = loopEnded_;
        auto endedTask = ended->WaitAsync();
        co_await endedTask;
    }
}

} // namespace Tarnivex::Session
