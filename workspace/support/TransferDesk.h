#pragma once

#include "ChatViewRequest.h"
#include "TransferNotice.h"

#include "core/TimeSource.h"

#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server {
class ApiClient;
}

namespace Tarnivex::Workspace {

class IncomingTransferViewModel;
class ObjectListModel;
class SupportRequestItemViewModel;
class TransferColleagueViewModel;

// What the transfer desk is built with: the panel's REST client, token and clock, and what it asks of the
// panel's request list and notice line.
struct TransferDeskServices {
    std::shared_ptr<Server::ApiClient> Api;
    std::stop_token Stop;
    Core::TimeSource* Time = nullptr;
    // The listed request with this id, or null.
    std::function<SupportRequestItemViewModel*(const QUuid&)> Find;
    // A request taken over or joined: listed again even if it was closed here before, merged as pushed;
    // its listed item, or null.
    std::function<SupportRequestItemViewModel*(const Contracts::SupportRequestDto&)> Adopt;
    // Shows a request's screen; a chat view request for one whose screen cannot be shown yet.
    std::function<void(SupportRequestItemViewModel*)> OpenScreen;
    std::function<void(const ChatViewRequest&)> ShowChat;
    // The panel's notice line.
    std::function<void(const QString&)> Notice;
    // A colleague's offer arrived; a colleague answered one of this technician's offers.
    std::function<void()> OfferArrived;
    std::function<void(const TransferNotice&)> Answered;
};

// The support panel's hand-over and invitation desk: on the sender's side the colleagues of a request,
// the offer or invitation with a copy of the conversation, its withdrawal, taking a guest out and the
// colleague's answer; on the receiver's side the colleagues' offers (newest first, each with its
// countdown), taking one over or joining it, and declining it. UI thread only; the hub's events reach it
// already posted.
class TransferDesk final : public QObject {
    Q_OBJECT
public:
    explicit TransferDesk(TransferDeskServices services, QObject* parent = nullptr);

    // The colleagues' offers, newest first (IncomingTransferViewModel).
    ObjectListModel* IncomingTransfers() const { return incomingTransfers_; }
    bool HasIncomingTransfers() const;

    // The sender's side. Each returns the text to show ("" when the desk went away).
    // Fills the item's colleagues (online, not oneself); none when loaded, else the failure's text.
    QCoro::Task<std::optional<QString>> LoadColleaguesAsync(SupportRequestItemViewModel* item);
    QCoro::Task<QString> OfferTransferAsync(TransferColleagueViewModel* colleague);
    QCoro::Task<QString> InviteColleagueAsync(TransferColleagueViewModel* colleague);
    QCoro::Task<QString> TakeGuestOutAsync(SupportRequestItemViewModel* item);
    QCoro::Task<QString> WithdrawTransferAsync(SupportRequestItemViewModel* item);
    void OnTransferAnswered(const Contracts::SupportTransferAnswerDto& answer);

    // The receiver's side.
    // A new offer for a request replaces the one listed, unless that one is being accepted.
    void ReceiveTransfer(const Contracts::SupportTransferOfferDto& offer, bool isInvitation);
    void RemoveIncomingTransfer(const QUuid& requestId);
    QCoro::Task<void> AcceptTransferAsync(IncomingTransferViewModel* offer);
    QCoro::Task<void> DeclineTransferAsync(IncomingTransferViewModel* offer);
    // The panel's 1 s tick: the countdowns, and the lapsed offers that are not being accepted go.
    void Tick();

    // Nothing new is received or sent afterwards; what runs ends with the panel's token.
    void Dispose() { disposed_ = true; }
    bool IsDisposed() const { return disposed_; }

private:
    IncomingTransferViewModel* FindOffer(const QUuid& requestId) const;
    void RemoveOffer(IncomingTransferViewModel* offer);
    QCoro::Task<QString> SendOfferAsync(TransferColleagueViewModel* colleague, bool invitation);
    // The text of a failed hand-over action, also shown on its row; "" when the panel went away.
    QString TransferFailed(SupportRequestItemViewModel* item, const std::exception_ptr& failure);
    bool CancelledWithPanel(const std::exception_ptr& failure) const;

    TransferDeskServices services_;
    Core::TimeSource& time_;
    ObjectListModel* incomingTransfers_ = nullptr;
    bool disposed_ = false;
};

} // namespace Tarnivex::Workspace
