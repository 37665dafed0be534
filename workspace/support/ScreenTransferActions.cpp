/*
 * Writes the transfer actions as record text through RecordText, each action in its own text form;
 * the order of the calls is the order of the members in the result.
 */
#include "ScreenTransferActions.h"

#include "RecordText.h"

namespace Tarnivex::Workspace {

QString ScreenTransferActions::ToString() const
{
    return RecordText("ScreenTransferActions")
        .Add("LoadColleagues", LoadColleagues.ToString())
        .Add("Offer", Offer.ToString())
        .Add("PendingLabel", PendingLabel.ToString())
        .Add("Cancel", Cancel.ToString())
        .Add("Invite", Invite.ToString())
        .Add("Guest", Guest.ToString())
        .Add("RemoveGuest", RemoveGuest.ToString())
        .Add("LeavingGuest", LeavingGuest.ToString())
        .Done();
}

} // namespace Tarnivex::Workspace
