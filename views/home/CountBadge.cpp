/*
 * Maps a count to optional badge text: -1 gives nullopt, 100 gives "99+".
 */
#include "CountBadge.h"

namespace Tarnivex::Workspace {

std::optional<QString> CountBadge::Label(int count)
{
    if (count <= 0)
        return std::nullopt;
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

} // namespace Tarnivex::Workspace
