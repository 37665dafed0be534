/*
 * Renders a restart answer as record text, with the fields under their own names.
 */
#include "views/screen/RestartAnswer.h"

#include "protocols/RecordText.h"

namespace Tarnivex::Views {

QString RestartAnswer::ToString() const
{
    return Contracts::Screen::RecordText("RestartAnswer")
        .Add("Requested", Requested)
        .Add("Message", Message)
        .Text();
}

} // namespace Tarnivex::Views
