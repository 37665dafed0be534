/*
 * Renders a chat view request as record text, with the item's id, or a null string without an
 * item.
 */
#include "ChatViewRequest.h"

#include "RecordText.h"
#include "SupportRequestItemViewModel.h"

namespace Tarnivex::Workspace {

QString ChatViewRequest::ToString() const
{
    return RecordText("ChatViewRequest")
        .Add("Item", Item ? Item->Id().toString(QUuid::WithoutBraces) : QString())
        .Add("Activate", Activate)
        .Done();
}

} // namespace Tarnivex::Workspace
