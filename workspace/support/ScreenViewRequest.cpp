/*
 * Writes a screen window's request as record text, member by member in the order of the calls.
 */
#include "ScreenViewRequest.h"

#include "RecordText.h"

namespace Tarnivex::Workspace {

QString ScreenViewRequest::ToString() const
{
    // The chat appears as a fixed word when there is one, and a missing chat or transfer leaves an
    // empty value, so neither is read when absent.
    return RecordText("ScreenViewRequest")
        .Add("RequestId", RequestId.toString(QUuid::WithoutBraces))
        .Add("Title", Title)
        .Add("CreateViewer", CreateViewer.ToString())
        .Add("Chat", Chat ? QStringLiteral("SupportChat") : QString())
        .Add("EndWhenClosed", EndWhenClosed.ToString())
        .Add("Restart", Restart.ToString())
        .Add("Lock", Lock.ToString())
        .Add("SecureAttention", SecureAttention.ToString())
        .Add("MachineName", MachineName)
        .Add("ComputerInfo", ComputerInfo.ToString())
        .Add("IsLinuxAgent", IsLinuxAgent)
        .Add("ClientSoundAtStart", ClientSoundAtStart)
        .Add("Transfer", Transfer ? Transfer->ToString() : QString())
        .Done();
}

} // namespace Tarnivex::Workspace
