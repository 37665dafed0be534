/*
 * Builds a request's text form by giving RecordText one named value per field. The chat appears
 * only as a fixed name, or as an empty string when there is none, and the id is written without
 * braces.
 */
#include "views/screen/ScreenViewRequest.h"

#include "protocols/RecordText.h"

namespace Tarnivex::Views {

QString ScreenViewRequest::ToString() const
{
    return Contracts::Screen::RecordText("ScreenViewRequest")
        .Add("RequestId", RequestId.toString(QUuid::WithoutBraces))
        .Add("Title", Title)
        .Add("CreateViewer", CreateViewer)
        .Add("Chat", Chat ? QStringLiteral("ScreenChat") : QString())
        .Add("EndWhenClosed", EndWhenClosed)
        .Add("Restart", Restart)
        .Add("Lock", Lock)
        .Add("SecureAttention", SecureAttention)
        .Add("MachineName", MachineName)
        .Add("ComputerInfo", ComputerInfo)
        .Add("IsLinuxAgent", IsLinuxAgent)
        .Add("ClientSoundAtStart", ClientSoundAtStart)
        .Add("Transfer", Transfer)
        .Text();
}

} // namespace Tarnivex::Views
