/*
 * Writes a notice as record text, with its request id free of braces.
 */
#include "TransferNotice.h"

#include "RecordText.h"

namespace Tarnivex::Workspace {

QString TransferNotice::ToString() const
{
    return RecordText("TransferNotice")
        .Add("RequestId", RequestId.toString(QUuid::WithoutBraces))
        .Add("Text", Text)
        .Done();
}

} // namespace Tarnivex::Workspace
