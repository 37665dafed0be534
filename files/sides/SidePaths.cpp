/*
 * Works on the text of a path alone, without asking a file system, so it can handle paths of
 * another computer. Splitting accepts "/" and the backslash alike, while joining takes one
 * separator from the folder's own form.
 */
#include "SidePaths.h"

namespace Tarnivex::Files {

namespace {

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

QString WithoutTrailingSeparators(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && IsSeparator(path.at(end - 1))) {
        --end;
    }
    return path.left(end);
}

} // namespace

QChar SidePaths::SeparatorOf(const QString& path)
{
    // "C:" holds no backslash, so without the colon test it would get "/".
    if (path.size() >= 2 && (path.at(1) == u':' || path.startsWith(QStringLiteral("\\\\")))) {
        return u'\\';
    }
    return path.contains(u'\\') ? QChar(u'\\') : QChar(u'/');
}

QString SidePaths::Combine(const QString& folder, const QString& name)
{
    const QChar separator = SeparatorOf(folder);
    if (folder.endsWith(separator)) {
        return folder + name;
    }
    return folder + separator + name;
}

QString SidePaths::NameOf(const QString& path)
{
    const QString rest = WithoutTrailingSeparators(path);
    for (qsizetype i = rest.size() - 1; i >= 0; --i) {
        if (IsSeparator(rest.at(i))) {
            return rest.mid(i + 1);
        }
    }
    return rest;
}

std::optional<QString> SidePaths::Parent(const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    const QString rest = WithoutTrailingSeparators(*path);
    qsizetype last = -1;
    for (qsizetype i = rest.size() - 1; i >= 0; --i) {
        if (IsSeparator(rest.at(i))) {
            last = i;
            break;
        }
    }
    // "/" is stripped to "" and "C:\" to "C:"; neither has a separator left, so both end here.
    if (last < 0) {
        return std::nullopt;
    }
    if (last == 0) {
        return QStringLiteral("/");
    }
    QString parent = rest.left(last);
    // "C:\Users" is cut to "C:", which on Windows means the drive's current folder, not its root.
    if (parent.size() == 2 && parent.at(1) == u':') {
        parent += u'\\';
    }
    return parent;
}

} // namespace Tarnivex::Files
