// The hand-over of a request to a colleague, the invitation of a colleague as a guest, and the offers that
// colleagues make to this technician.
#include "TransferDesk.h"

#include "IncomingTransferViewModel.h"
#include "SupportFailures.h"
#include "SupportPanelViewModel.h"
#include "SupportRequestItemViewModel.h"
#include "TransferColleagueViewModel.h"
#include "workspace/chat/SupportChat.h"

#include "workspace/devices/ObjectListModel.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "server/http/ApiClient.h"

#include "contracts/Routes.h"
#include "localization/SessionsTexts.h"

#include <QPointer>

#include <new>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

// The contract's list type allows missing entries, so each message is wrapped in an optional
// although none is missing here. The copy is a snapshot: what is said in the chat while the offer
// is on its way is not part of it.
Contracts::List<std::optional<Contracts::ChatMessageDto>> HistoryOf(const SupportChat& chat)
{
    const std::vector<Contracts::ChatMessageDto> messages = chat.Messages();
    return std::make_shared<const std::vector<std::optional<Contracts::ChatMessageDto>>>(messages.begin(),
                                                                                         messages.end());
}

// An exception_ptr shows its type only when rethrown, so the failure is thrown again and caught by
// kind. Running out of memory is passed on rather than turned into a name, and anything not
// derived from std::exception is named as void.
QString TypeNameOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return Core::TypeName(e);
    } catch (...) {
        return Core::TypeName(typeid(void));
    }
}

} // namespace

// The clock reference is bound from services_, not from the parameter, which has already been
// moved from. This works because services_ is declared before time_ in the class and is therefore
// initialised first; swapping the two declarations would break it.
TransferDesk::TransferDesk(TransferDeskServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      time_(services_.Time ? *services_.Time : Core::TimeSource::System())
{
    // The REST client is the one service the desk insists on. The callbacks may be empty and are
    // tested before each use.
    if (!services_.Api)
        throw Core::ArgumentError("api");
    incomingTransfers_ = new ObjectListModel(this);
}

bool TransferDesk::HasIncomingTransfers() const
{
    return incomingTransfers_->Size() > 0;
}

// The callers stay silent when this is true: a request ended by the panel's own token is no
// failure to show.
bool TransferDesk::CancelledWithPanel(const std::exception_ptr& failure) const
{
    return CancelledBy(failure, services_.Stop);
}

// The sender's side.

QString TransferDesk::TransferFailed(SupportRequestItemViewModel* item, const std::exception_ptr& failure)
{
    // Tested before the row is touched, so that a closing panel leaves no error text behind.
    if (CancelledWithPanel(failure))
        return QString(u""_qs);
    const QString text = DescribeFailure(failure);
    // The row may have gone while the request ran; the caller still gets the text.
    if (item)
        item->SetTransferStatus(text);
    return text;
}

QCoro::Task<std::optional<QString>> TransferDesk::LoadColleaguesAsync(SupportRequestItemViewModel* item)
{
    // A row has one team request at a time: a second call during the load returns at once, with
    // the same empty result as a success.
    if (!item->CanTransfer() || item->IsLoadingColleagues())
        co_return std::nullopt;
    // The wait gives the thread back to the event loop, where the desk or the row can be
    // destroyed. The watch tells of the desk and the QPointer of the row, and both are asked
    // before any member is used again.
    const Core::OwnerWatch owner(this);
    QPointer<SupportRequestItemViewModel> row(item);
    item->SetIsLoadingColleagues(true);
    auto [team, failure] = co_await AttemptAsync([&] { return services_.Api->GetTeamAsync(services_.Stop); });
    if (owner.Gone() || !row)
        co_return std::nullopt;
    // Lowered before the outcome is looked at, so that success, failure and cancellation all end
    // the loading state.
    row->SetIsLoadingColleagues(false);
    const TransferColleagueViewModel::Operation pass = [this](TransferColleagueViewModel* c) {
        return OfferTransferAsync(c);
    };
    const TransferColleagueViewModel::Operation invite = [this](TransferColleagueViewModel* c) {
        return InviteColleagueAsync(c);
    };
    if (team) {
        std::vector<Contracts::TeamMemberDto> online;
        // Both the list and its entries can be missing. Of a team with oneself online, one
        // colleague offline, one missing entry and one colleague online, only the last is kept.
        if (const auto& members = team->Members())
            for (const auto& member : *members)
                if (member && member->Online() && !member->IsYou())
                    online.push_back(*member);
        row->SetColleagues(online, pass, invite);
        co_return std::nullopt;
    }
    if (CancelledWithPanel(failure))
        co_return std::nullopt;
    // The empty list replaces the colleagues of an earlier load, so that no outdated one can be
    // picked after a failure.
    row->SetColleagues({}, pass, invite);
    const QString text = DescribeFailure(failure);
    row->SetTransferStatus(text);
    co_return text;
}

QCoro::Task<QString> TransferDesk::OfferTransferAsync(TransferColleagueViewModel* colleague)
{
    co_return co_await SendOfferAsync(colleague, false);
}

QCoro::Task<QString> TransferDesk::InviteColleagueAsync(TransferColleagueViewModel* colleague)
{
    co_return co_await SendOfferAsync(colleague, true);
}

// Offer and invitation share this path and differ in the call made and the kind of pending state
// left on the row. The ids, the name and the history are copied before the wait, and the colleague
// is not read after it, since a new load may have replaced the row's colleagues by then.
QCoro::Task<QString> TransferDesk::SendOfferAsync(TransferColleagueViewModel* colleague, bool invitation)
{
    QPointer<SupportRequestItemViewModel> row(colleague->Item());
    if (!row || disposed_)
        co_return QString(u""_qs);
    const Core::OwnerWatch owner(this);
    const QUuid id = row->Id();
    const QUuid technician = colleague->TechnicianId();
    // The pending state is the name being there: a colleague without one is still waited for.
    const QString name = colleague->Name().isNull() ? QString(u""_qs) : colleague->Name();
    // Clears what an earlier attempt left, so that an old failure does not stand beside the new
    // offer.
    row->SetTransferStatus(QString());
    row->SetIsBusy(true);
    auto history = HistoryOf(row->Chat());
    const std::exception_ptr failure =
        (co_await AttemptAsync([&]() -> QCoro::Task<void> {
            if (invitation)
                co_await services_.Api->InviteAsync(id, technician, history, services_.Stop);
            else
                co_await services_.Api->OfferTransferAsync(id, technician, history, services_.Stop);
        })).Failure;
    if (owner.Gone() || !row)
        co_return QString(u""_qs);
    row->SetIsBusy(false);
    if (!failure) {
        // The kind is set before the name, because the name is what makes the state pending: it
        // never shows with the kind of an earlier offer. The places that end the state go the
        // other way round and clear the name first.
        row->SetIsInvitationPending(invitation);
        row->SetTransferPendingTo(name);
        co_return row->TransferPendingLabel();
    }
    co_return TransferFailed(row, failure);
}

// Unlike an offer, the removal still gives its text when the row has gone meanwhile, which is why
// the name is taken before the wait and the desk and the row are tested separately.
QCoro::Task<QString> TransferDesk::TakeGuestOutAsync(SupportRequestItemViewModel* item)
{
    const Core::OwnerWatch owner(this);
    QPointer<SupportRequestItemViewModel> row(item);
    const QUuid id = item->Id();
    const QString name = item->GuestName().isNull() ? QString(u""_qs) : item->GuestName();
    item->SetTransferStatus(QString());
    item->SetIsBusy(true);
    const std::exception_ptr failure = (co_await AttemptAsync([&]() -> QCoro::Task<void> {
                                           co_await services_.Api->RemoveGuestAsync(id, services_.Stop);
                                       })).Failure;
    if (owner.Gone())
        co_return QString(u""_qs);
    if (row)
        row->SetIsBusy(false);
    const QString removed = SessionsTexts::GuestRemoved(name);
    if (!failure) {
        if (row)
            row->SetTransferStatus(removed);
        co_return removed;
    }
    // A guest the server no longer finds is out already, so this counts as removed and not as a
    // failure.
    if (HasErrorCode(failure, "not_found"))
        co_return removed;
    co_return TransferFailed(row, failure);
}

QCoro::Task<QString> TransferDesk::WithdrawTransferAsync(SupportRequestItemViewModel* item)
{
    const Core::OwnerWatch owner(this);
    QPointer<SupportRequestItemViewModel> row(item);
    const QUuid id = item->Id();
    const std::exception_ptr failure = (co_await AttemptAsync([&]() -> QCoro::Task<void> {
                                           co_await services_.Api->CancelTransferAsync(id, services_.Stop);
                                       })).Failure;
    if (owner.Gone())
        co_return QString(u""_qs);
    // A lapsed offer is as withdrawn as one taken back.
    if (!failure || HasErrorCode(failure, "transfer_expired")) {
        // Read before the reset below, because it selects the text. Without a row the kind is
        // unknown and the transfer text is used.
        const bool invitation = row && row->IsInvitationPending();
        if (row) {
            row->SetTransferPendingTo(QString());
            row->SetIsInvitationPending(false);
        }
        co_return invitation ? SessionsTexts::InvitationWithdrawn() : SessionsTexts::TransferWithdrawn();
    }
    co_return TransferFailed(row, failure);
}

// Ends the pending state of the row and tells the outcome in three places with one text: the row,
// the panel's notice line and the open screen view. An answer for a request that is not listed is
// dropped.
void TransferDesk::OnTransferAnswered(const Contracts::SupportTransferAnswerDto& answer)
{
    if (disposed_)
        return;
    SupportRequestItemViewModel* item = services_.Find ? services_.Find(answer.RequestId()) : nullptr;
    if (!item)
        return;
    const QString& outcome = answer.Outcome();
    // Taken before the flag is cleared: a declined, lapsed or failed offer is worded by it.
    const bool invitation = item->IsInvitationPending() || outcome == u"joined";
    item->SetTransferPendingTo(QString());
    item->SetIsInvitationPending(false);
    const QString& who = answer.TechnicianName();
    const QString where = item->NoticeName();
    QString text;
    if (outcome == u"joined")
        text = SessionsTexts::InvitationJoined(who, where);
    else if (outcome == u"declined")
        text = invitation ? SessionsTexts::InvitationDeclined(who, where)
                          : SessionsTexts::TransferDeclined(who, where);
    else if (outcome == u"expired")
        text = invitation ? SessionsTexts::InvitationNoAnswer(who, where)
                          : SessionsTexts::TransferNoAnswer(who, where);
    else {
        // An outcome other than the three above is told as a failure, with its reason set into the
        // sentence.
        const QString reason = SupportPanelViewModel::InSentence(RefusalText(ReasonOf(answer)));
        text = invitation ? SessionsTexts::InvitationFailed(where, who, reason)
                          : SessionsTexts::TransferFailed(where, who, reason);
    }
    item->SetTransferStatus(text);
    if (services_.Notice)
        services_.Notice(text);
    if (services_.Answered)
        services_.Answered(TransferNotice{item->Id(), text});
}

// The receiver's side.

IncomingTransferViewModel* TransferDesk::FindOffer(const QUuid& requestId) const
{
    for (QObject* object : incomingTransfers_->Items()) {
        // The cast holds because ReceiveTransfer inserts nothing but offers into this list.
        auto* offer = static_cast<IncomingTransferViewModel*>(object);
        if (offer->RequestId() == requestId)
            return offer;
    }
    return nullptr;
}

// An offer that has already left the list is not found and nothing happens, so callers need not
// know whether another path was faster.
void TransferDesk::RemoveOffer(IncomingTransferViewModel* offer)
{
    if (const int at = incomingTransfers_->IndexOf(offer); at >= 0)
        incomingTransfers_->RemoveAt(at);
}

void TransferDesk::ReceiveTransfer(const Contracts::SupportTransferOfferDto& offer, bool isInvitation)
{
    if (disposed_)
        return;
    // An offer that is being accepted stays where it is, and the new one is listed above it.
    RemoveIncomingTransfer(offer.RequestId());
    auto* incoming = new IncomingTransferViewModel(offer, isInvitation, time_, incomingTransfers_);
    // Ticked once before it is listed, so that the row appears with its countdown and does not
    // wait for the panel's next tick.
    incoming->Tick();
    incomingTransfers_->Insert(0, incoming);
    if (services_.OfferArrived)
        services_.OfferArrived();
}

void TransferDesk::RemoveIncomingTransfer(const QUuid& requestId)
{
    IncomingTransferViewModel* offer = FindOffer(requestId);
    // While an acceptance runs, its own answer decides what becomes of the row, not the
    // withdrawal.
    if (offer && !offer->IsBusy())
        RemoveOffer(offer);
}

void TransferDesk::Tick()
{
    // The loop walks a copy, because RemoveOffer changes the model's list on the way.
    const QList<QObject*> offers = incomingTransfers_->Items();
    for (QObject* object : offers) {
        auto* offer = static_cast<IncomingTransferViewModel*>(object);
        // The offer's tick comes first in the condition so that the countdown also moves on a busy
        // offer; false means that it has lapsed.
        if (!offer->Tick() && !offer->IsBusy())
            RemoveOffer(offer);
    }
}

// The busy flag protects the row during the wait: neither Tick nor RemoveIncomingTransfer takes it
// away until the server has answered. On success the order is fixed: the offer goes, the request
// is adopted, its chat is filled, and then a view opens on it.
QCoro::Task<void> TransferDesk::AcceptTransferAsync(IncomingTransferViewModel* offer)
{
    const Core::OwnerWatch owner(this);
    QPointer<IncomingTransferViewModel> watched(offer);
    const QUuid id = offer->RequestId();
    const bool invitation = offer->IsInvitation();
    offer->SetIsBusy(true);
    offer->SetErrorText(QString());
    auto [answer, failure] = co_await AttemptAsync([&] {
        return services_.Api->SendAsync<Contracts::SupportTransferAcceptResponse>(
            "POST",
            invitation ? Contracts::SupportApi::InvitationAcceptPath(id)
                       : Contracts::SupportApi::TransferAcceptPath(id),
            services_.Stop);
    });
    if (owner.Gone() || !watched)
        co_return;
    watched->SetIsBusy(false);
    if (!answer) {
        if (CancelledWithPanel(failure))
            co_return;
        // The offer stays listed with its error and is no longer busy, so it can be tried again
        // until a tick finds it lapsed.
        watched->SetErrorText(HasErrorCode(failure, "transfer_expired") ? SessionsTexts::TransferOfferGone()
                                                                        : DescribeFailure(failure));
        co_return;
    }
    RemoveOffer(watched);
    if (!answer->Request())
        co_return;
    // Adopting comes before the history, since the item that holds the chat may be listed only
    // through it.
    SupportRequestItemViewModel* item = services_.Adopt ? services_.Adopt(*answer->Request()) : nullptr;
    if (!item)
        co_return;
    std::vector<Contracts::ChatMessageDto> history;
    if (const auto& messages = answer->History())
        for (const auto& message : *messages)
            if (message)
                history.push_back(*message);
    item->Chat().LoadTransferred(history);
    if (services_.Notice)
        services_.Notice(invitation ? SessionsTexts::InvitationTaken(item->NoticeName(), answer->FromName())
                                    : SessionsTexts::TransferTaken(item->NoticeName(), answer->FromName()));
    // A request whose screen may not be shown yet opens with its chat instead.
    if (item->IsScreenAllowed()) {
        if (services_.OpenScreen)
            services_.OpenScreen(item);
    } else if (services_.ShowChat) {
        services_.ShowChat(ChatViewRequest{item, true});
    }
}

// The offer leaves the list at once, without waiting for the server, so its id and kind are read
// first. Nothing of the desk is used after the wait, hence no owner watch, and a failure is only
// traced because no row is left to show it on.
QCoro::Task<void> TransferDesk::DeclineTransferAsync(IncomingTransferViewModel* offer)
{
    const QUuid id = offer->RequestId();
    const bool invitation = offer->IsInvitation();
    RemoveOffer(offer);
    const std::exception_ptr failure =
        (co_await AttemptAsync([&]() -> QCoro::Task<void> {
            if (invitation)
                co_await services_.Api->DeclineInvitationAsync(id, services_.Stop);
            else
                co_await services_.Api->DeclineTransferAsync(id, services_.Stop);
        })).Failure;
    if (failure)
        Core::Trace(u"Refus de la proposition non transmis : "_qs + TypeNameOf(failure));
}

} // namespace Tarnivex::Workspace
