// The panel's face of its transfer desk: the hub's offers and answers reach the desk on the UI thread, and
// the card's and the screen view's hand-over actions are the desk's.
#include "SupportPanelViewModel.h"

#include "IncomingTransferViewModel.h"
#include "SupportRequestItemViewModel.h"
#include "TransferDesk.h"

#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/WorkspaceConnection.h"

#include "core/UnexpectedErrors.h"

namespace Tarnivex::Workspace {

// Wires the desk to this panel. The callbacks hold a plain pointer to the panel and the clock is
// passed by address; the desk is created as the panel's child, so Qt deletes it with the panel at
// the latest.
TransferDesk* SupportPanelViewModel::CreateTransferDesk()
{
    TransferDeskServices desk;
    desk.Api = services_.Api;
    // Each REST call of the desk carries this token, so one stop request on the panel's source
    // ends them all.
    desk.Stop = stop_.get_token();
    desk.Time = &time_;
    desk.Find = [this](const QUuid& id) { return Find(id); };
    // The order matters: the request is reopened and marked as this console's own before it is
    // applied, and looked up last, because applying is what can list it. A null result makes the
    // desk stop without a chat or a view.
    desk.Adopt = [this](const Contracts::SupportRequestDto& request) {
        // A request passed away earlier from this console may come back, and is this console's now.
        requests_->Reopen(request.Id());
        own_.insert(request.Id());
        Apply(request, true);
        return Find(request.Id());
    };
    desk.OpenScreen = [this](SupportRequestItemViewModel* item) { OpenScreen(item); };
    desk.ShowChat = [this](const ChatViewRequest& request) { ChatViewRequested.Raise(request); };
    desk.Notice = [this](const QString& text) { SetNoticeMessage(text); };
    desk.OfferArrived = [this] { TransferOfferArrived.Raise(); };
    desk.Answered = [this](const TransferNotice& notice) { TransferNoticeRaised.Raise(notice); };
    return new TransferDesk(std::move(desk), this);
}

// Needs the desk and the connection to exist already, since both are used here without a test.
void SupportPanelViewModel::SubscribeTransfers()
{
    // The signal follows the count and not the yes or no: going from one offer to two raises it
    // too, although the property stays true.
    connect(desk_->IncomingTransfers(), &ObjectListModel::countChanged, this,
            &SupportPanelViewModel::hasIncomingTransfersChanged);
    // The connection raises them on this thread, and none once disposed.
    WorkspaceConnection& hub = *connection_;
    // Offers and invitations arrive with the same payload type, so the event they came by is what
    // tells them apart. The subscriptions are kept because a handler lasts only as long as its
    // subscription.
    hubSubscriptions_.push_back(hub.TransferOffered.Subscribe(
        [this](const Contracts::SupportTransferOfferDto& o) { ReceiveTransfer(o, false); }));
    hubSubscriptions_.push_back(hub.InvitationOffered.Subscribe(
        [this](const Contracts::SupportTransferOfferDto& o) { ReceiveTransfer(o, true); }));
    hubSubscriptions_.push_back(hub.TransferWithdrawn.Subscribe([this](const QUuid& id) {
        // Tested here because the desk's removal, unlike its handling of offers and answers, does
        // not look at its disposed flag.
        if (!disposed_)
            RemoveIncomingTransfer(id);
    }));
    hubSubscriptions_.push_back(hub.TransferAnswered.Subscribe(
        [this](const Contracts::SupportTransferAnswerDto& a) { OnTransferAnswered(a); }));
}

ObjectListModel* SupportPanelViewModel::IncomingTransfers() const
{
    return desk_->IncomingTransfers();
}

bool SupportPanelViewModel::HasIncomingTransfers() const
{
    return desk_->HasIncomingTransfers();
}

QCoro::Task<std::optional<QString>>
SupportPanelViewModel::LoadColleaguesAsync(SupportRequestItemViewModel* item)
{
    // The desk's task is handed on as it is; the panel adds no coroutine of its own.
    return desk_->LoadColleaguesAsync(item);
}

// Lets the view start a load without awaiting it. A row that has left the list, or whose id now
// belongs to another item, is ignored.
void SupportPanelViewModel::loadColleagues(SupportRequestItemViewModel* row)
{
    if (disposed_ || !row || Find(row->Id()) != row)
        return;
    // The load shows its own state and failure on the row.
    Core::FireAndForget([](QCoro::Task<std::optional<QString>> load) -> QCoro::Task<> {
        (void)co_await std::move(load);
    }(LoadColleaguesAsync(row)));
}

QCoro::Task<QString> SupportPanelViewModel::OfferTransferAsync(TransferColleagueViewModel* colleague)
{
    return desk_->OfferTransferAsync(colleague);
}

QCoro::Task<QString> SupportPanelViewModel::InviteColleagueAsync(TransferColleagueViewModel* colleague)
{
    return desk_->InviteColleagueAsync(colleague);
}

QCoro::Task<QString> SupportPanelViewModel::TakeGuestOutAsync(SupportRequestItemViewModel* item)
{
    return desk_->TakeGuestOutAsync(item);
}

// For callers that need no text; the outcome is written on the row by the desk.
QCoro::Task<void> SupportPanelViewModel::RemoveGuestAsync(SupportRequestItemViewModel* item)
{
    (void)co_await TakeGuestOutAsync(item);
}

QCoro::Task<QString> SupportPanelViewModel::WithdrawTransferAsync(SupportRequestItemViewModel* item)
{
    return desk_->WithdrawTransferAsync(item);
}

// Drops the text in the same way; the withdrawal itself is done in full.
QCoro::Task<void> SupportPanelViewModel::CancelTransferAsync(SupportRequestItemViewModel* item)
{
    (void)co_await WithdrawTransferAsync(item);
}

void SupportPanelViewModel::OnTransferAnswered(const Contracts::SupportTransferAnswerDto& answer)
{
    desk_->OnTransferAnswered(answer);
}

void SupportPanelViewModel::ReceiveTransfer(const Contracts::SupportTransferOfferDto& offer,
                                            bool isInvitation)
{
    // Once disposed, the desk ignores the offer by itself, so no test is needed here.
    desk_->ReceiveTransfer(offer, isInvitation);
}

void SupportPanelViewModel::RemoveIncomingTransfer(const QUuid& requestId)
{
    desk_->RemoveIncomingTransfer(requestId);
}

QCoro::Task<void> SupportPanelViewModel::AcceptTransferAsync(IncomingTransferViewModel* offer)
{
    return desk_->AcceptTransferAsync(offer);
}

QCoro::Task<void> SupportPanelViewModel::DeclineTransferAsync(IncomingTransferViewModel* offer)
{
    return desk_->DeclineTransferAsync(offer);
}

} // namespace Tarnivex::Workspace
