/*
 * Builds the text form of the transfer functions by giving RecordText each field under its own
 * name, in declaration order; a field added to the struct needs its own line here.
 */
#include "views/screen/ScreenTransferActions.h"

#include "protocols/RecordText.h"

namespace Tarnivex::Views {

QString ScreenTransferActions::ToString() const
{
    return Contracts::Screen::RecordText("ScreenTransferActions")
        .Add("LoadColleagues", LoadColleagues)
        .Add("Offer", Offer)
        .Add("PendingLabel", PendingLabel)
        .Add("Cancel", Cancel)
        .Add("Invite", Invite)
        .Add("Guest", Guest)
        .Add("RemoveGuest", RemoveGuest)
        .Add("LeavingGuest", LeavingGuest)
        .Text();
}

} // namespace Tarnivex::Views
