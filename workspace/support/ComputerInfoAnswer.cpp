/*
 * Renders the answer as record text; without Info its field gets a null string, not a dereference.
 */
#include "ComputerInfoAnswer.h"

#include "RecordText.h"

namespace Tarnivex::Workspace {

QString ComputerInfoAnswer::ToString() const
{
    return RecordText("ComputerInfoAnswer")
        .Add("Info", Info ? Info->ToString() : QString())
        .Add("Error", Error)
        .Done();
}

} // namespace Tarnivex::Workspace
