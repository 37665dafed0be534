/*
 * Renders an answer as text through RecordText, adding Info first and then Error.
 */
#include "views/screen/ComputerInfoAnswer.h"

#include "protocols/RecordText.h"

namespace Tarnivex::Views {

QString ComputerInfoAnswer::ToString() const
{
    return Contracts::Screen::RecordText("ComputerInfoAnswer").Add("Info", Info).Add("Error", Error).Text();
}

} // namespace Tarnivex::Views
