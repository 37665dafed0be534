/*
 * Finds the parent of a path by text alone, without asking a file system.
 */
#include "ClientPaths.h"

namespace Tarnivex::App {
namespace {

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

} // namespace

std::optional<QString> ClientPaths::Parent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    // Trailing separators are already skipped: "C:/Users/" ends at 8, the separator is found at 2
    // and "C:" before it gives "C:/".
    qsizetype separator = end - 1;
    while (separator >= 0 && !IsSeparator(path[separator]))
        --separator;
    if (separator < 0)
        return std::nullopt;
    const QString before = path.left(separator);
    if (before.size() == 2 && before[1] == u':')
        return before + path[separator];
    if (!before.isEmpty())
        return before;
    return QStringLiteral("/");
}

} // namespace Tarnivex::App
