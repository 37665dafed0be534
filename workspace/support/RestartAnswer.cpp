/*
 * Writes a restart answer as record text, the flag before the message.
 */
#include "RestartAnswer.h"

#include "RecordText.h"

namespace Tarnivex::Workspace {

QString RestartAnswer::ToString() const
{
    return RecordText("RestartAnswer").Add("Requested", Requested).Add("Message", Message).Done();
}

} // namespace Tarnivex::Workspace
