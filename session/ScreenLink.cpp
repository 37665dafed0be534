/*
 * Runs the signalling of one screen session and holds the peer and the file engine that result
 * from it. OpenAsync must finish before OfferAsync and ApplyAnswerAsync, which use the stored peer
 * directly; Follow does nothing without a peer, so it too comes after OpenAsync. The peer and the
 * engine sit in atomic pointers, and each method works on its own shared copy, which keeps the
 * object alive during the call. The session id and the route are written under a mutex, because
 * they are set and read on different threads.
 */
#include "session/ScreenLink.h"

#include "core/ErrorSink.h"
#include "core/OperationCanceledException.h"
#include "core/Trace.h"
#include "core/WithTimeout.h"
#include "localization/ViewerTexts.h"
#include "server/http/ApiClient.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <new>

namespace Tarnivex::Session {

ScreenLink::ScreenLink(Server::ApiClient& api, QUuid requestId, Core::TimeSource& time, TraceSink trace)
    : api_(api), requestId_(requestId), time_(time), trace_(std::move(trace))
{
}

Localization::CodedText ScreenLink::ViewClosed()
{
    return Localization::CodedText(u"screen_view_closed"_qs, u"L'affichage de l'écran est fermé."_qs);
}

ScreenLink::~ScreenLink()
{
    // The subscription ends first, so states that the peer raises while Release disposes of it do
    // not start OnState on a link being destroyed.
    states_.Reset();
    Release();
}

// Each pointer is swapped for null before use, so a repeated call finds nothing left to do.
void ScreenLink::Release()
{
    if (const auto engine = engine_.exchange(nullptr)) {
        engine->Close(ViewClosed());
        engine->Dispose();
    }
    if (const auto peer = peer_.exchange(nullptr))
        peer->Dispose();
}

QCoro::Task<std::shared_ptr<Transport::ScreenReceiverPeer>> ScreenLink::OpenAsync(std::stop_token stop)
{
    auto iceTask = api_.GetIceServersAsync(requestId_, stop);
    const Contracts::List<QString> urls = co_await iceTask;
    // Looked at before anything is made, so an open cancelled by this point leaves no peer or
    // engine behind.
    if (stop.stop_requested())
        throw Core::OperationCanceledException();
    QStringList iceServers;
    if (urls)
        for (const QString& url : *urls)
            iceServers.append(url);

    auto peer = std::make_shared<Transport::ScreenReceiverPeer>(iceServers);
    peer_.store(peer);
    engine_.store(Transport::Files::RtcFileChannel::CreateEngine(peer));
    co_return peer;
}

void ScreenLink::Follow()
{
    const auto peer = peer_.load();
    if (!peer)
        return;
    states_ = peer->StateChanged.Subscribe([this](Transport::RtcPeer&, const Transport::PeerState& state) {
        Transport::RtcPeer::Guard([&] { OnState(state); });
    });
}

QCoro::Task<Contracts::ScreenAnswerResponse> ScreenLink::OfferAsync(std::stop_token stop)
{
    const auto peer = peer_.load();
    auto offerTask = peer->CreateOfferAsync(stop);
    const QString offer = co_await offerTask;
    auto answerTask = api_.StartScreenAsync(requestId_, offer, stop);
    Contracts::ScreenAnswerResponse answer = co_await answerTask;
    {
        // By now the server has answered with a session. Keeping its id before the cancellation
        // check lets StopAsync end that session; otherwise it would find no id and return without
        // telling the server.
        std::lock_guard lock(stateMutex_);
        sessionId_ = answer.SessionId();
    }
    if (stop.stop_requested())
        throw Core::OperationCanceledException();
    co_return answer;
}

QCoro::Task<void> ScreenLink::ApplyAnswerAsync(QString sdp, std::stop_token stop)
{
    const auto peer = peer_.load();
    auto applyTask = peer->ApplyAnswerAsync(sdp, stop);
    co_await applyTask;
}

QCoro::Task<void> ScreenLink::StopAsync()
{
    const std::optional<QUuid> session = SessionId();
    if (!session)
        co_return;
    try {
        // The id is copied into the callback, and the request gets the token that WithTimeout
        // passes in, as StopAsync takes none from its caller.
        auto stopped = Core::WithTimeout(time_, StopLimit, {}, [this, id = *session](std::stop_token token) {
            return api_.StopScreenAsync(requestId_, id, token);
        });
        co_await stopped;
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on; other standard exceptions are only traced, so an
        // unreachable server does not make closing the view fail.
        throw;
    } catch (const std::exception& failure) {
        const QString line = u"Fin de l'affichage non transmise : "_qs + Core::MessageOf(failure);
        if (trace_)
            trace_(line);
        else
            Core::Trace(line);
    }
}

void ScreenLink::CloseFiles(const Localization::CodedText& reason) const
{
    if (const auto engine = engine_.load())
        engine->Close(reason);
}

// Unlike Release, this leaves both pointers set. The peer goes first, so that a Closed state it
// raises still finds the engine in CloseFiles. The destructor's Release later closes and disposes
// of the same objects again, so both must accept that.
void ScreenLink::Dispose()
{
    if (const auto peer = peer_.load())
        peer->Dispose();
    if (const auto engine = engine_.load())
        engine->Dispose();
}

bool ScreenLink::Send(const QString& label, const QString& text) const
{
    const auto peer = peer_.load();
    return peer && peer->SendOnChannel(label, text);
}

void ScreenLink::OnState(Transport::PeerState state)
{
    if (state == Transport::PeerState::Connected) {
        const auto peer = peer_.load();
        const bool relayed = peer && peer->IsRelayed();
        {
            std::lock_guard lock(stateMutex_);
            route_ = relayed ? u"relais"_qs : u"direct"_qs;
            routeText_ =
                relayed ? Localization::ViewerTexts::PathRelay() : Localization::ViewerTexts::PathDirect();
        }
        // A key frame decodes without earlier pictures, so the display need not wait for the
        // sender's next regular one.
        if (peer)
            peer->RequestKeyFrame(0);
    } else if (state == Transport::PeerState::Failed || state == Transport::PeerState::Closed) {
        CloseFiles(Localization::CodedText(u"file_link_lost"_qs,
                                           u"La liaison avec le poste du client a été perdue."_qs));
    }
    // Raised after the route is stored and with the mutex released, so a handler can call Route()
    // or RouteText() without a deadlock and read the new values.
    StateChanged.Raise(state);
}

std::optional<QUuid> ScreenLink::SessionId() const
{
    std::lock_guard lock(stateMutex_);
    return sessionId_;
}

std::optional<QString> ScreenLink::Route() const
{
    std::lock_guard lock(stateMutex_);
    return route_;
}

std::optional<QString> ScreenLink::RouteText() const
{
    std::lock_guard lock(stateMutex_);
    return routeText_;
}

} // namespace Tarnivex::Session
