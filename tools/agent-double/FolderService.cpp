/*
 * Answers one folder request at a time: AnswerFolderRequest reads the fields of a JSON control,
 * picks a branch by its "t" value, checks the paths against the served root, then reads or changes
 * the disk. What comes back is built as a page, an ok or a refusal and wrapped by ControlFrame.
 * Nothing is kept between calls, so each page of a long listing reads the disk again and entries
 * may shift if the folder changes in between.
 */
#include "FolderService.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace Tarnivex::AgentDouble {

namespace {

constexpr int PageSize = 500;

// The type is a parameter because a failed listing answers as "folders" while a failed change
// answers as "reject". The reason text is the same for both; reasonCode tells the cases apart. The
// id goes back as the JSON value it came as.
QJsonObject Refusal(const QString& type, const QJsonValue& id, const QString& code)
{
    return QJsonObject{{QStringLiteral("t"), type},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("reason"), QStringLiteral("Refusé par le poste.")},
                       {QStringLiteral("reasonCode"), code}};
}

// The slash is part of the prefix, so with root /srv/files the path /srv/files/a passes and
// /srv/files-old does not. The empty checks matter because canonicalFilePath gives an empty string
// for a path that does not exist, and an empty root would match every absolute path.
bool Below(const QString& root, const QString& path)
{
    return !root.isEmpty() && !path.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// Inside the served folder by its name and by where it really is, every link on the way resolved except the
// entry itself (a link is renamed, moved or deleted as a link, never followed).
bool Inside(const QString& root, const QString& path)
{
    // Resolves ".." by text first: /srv/files/../etc becomes /srv/etc and fails. Root is compared
    // as given, so it has to be absolute and clean already.
    const QString clean = QDir::cleanPath(path);
    if (!Below(root, clean)) {
        return false;
    }
    // Root is accepted on its own because its parent lies outside. For the rest the parent is
    // resolved, not the entry, so a target that does not exist yet can pass as long as its parent
    // does exist.
    return clean == root ||
           Below(QFileInfo(root).canonicalFilePath(), QFileInfo(QFileInfo(clean).path()).canonicalFilePath());
}

// A folder to list or to put entries into: its own link resolved as well.
bool FolderInside(const QString& root, const QString& folder)
{
    return Inside(root, folder) &&
           Below(QFileInfo(root).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
}

// The name is separate from the path because a walk shows entries relative to its start. An entry
// without "file" is a folder; isDir follows links, so a link to a folder counts as one.
QJsonObject Entry(const QFileInfo& info, const QString& name)
{
    QJsonObject entry{{QStringLiteral("name"), name}, {QStringLiteral("path"), info.filePath()}};
    if (!info.isDir()) {
        entry.insert(QStringLiteral("file"), true);
        entry.insert(QStringLiteral("size"), info.size());
        entry.insert(QStringLiteral("modified"), info.lastModified().toMSecsSinceEpoch());
    }
    return entry;
}

// The sorting also keeps the order steady between requests, which offsets into the list depend on.
QFileInfoList Listed(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                      QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
}

// Cuts one page out of the full list. With 1200 entries, offset 500 gives entries 500 to 999 and
// "next" 1000; offset 1000 gives the last 200 and no "next", which marks the end. An offset past
// the end gives an empty page.
QJsonObject Page(const QJsonValue& id, const std::optional<QString>& folder, const QJsonArray& all,
                 qint64 offset)
{
    QJsonArray page;
    for (qint64 i = offset; i < all.size() && i < offset + PageSize; ++i) {
        page.append(all.at(i));
    }
    QJsonObject answer{{QStringLiteral("t"), QStringLiteral("folders")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("entries"), page}};
    if (folder) {
        answer.insert(QStringLiteral("folder"), *folder);
    }
    if (offset + PageSize < all.size()) {
        answer.insert(QStringLiteral("next"), offset + PageSize);
    }
    return answer;
}

QJsonObject Ok(const QJsonValue& id, const QString& path)
{
    return QJsonObject{{QStringLiteral("t"), QStringLiteral("ok")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("path"), path}};
}

} // namespace

QByteArray ControlFrame(QJsonObject control)
{
    control.insert(QStringLiteral("v"), 1);
    return QByteArray(1, '\x01') + QJsonDocument(control).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> AnswerFolderRequest(const QString& root, const QJsonObject& control)
{
    const QString type = control.value(QStringLiteral("t")).toString();
    const QJsonValue id = control.value(QStringLiteral("id"));
    const QString folder = control.value(QStringLiteral("folder")).toString();
    const QString path = control.value(QStringLiteral("path")).toString();
    const QString name = control.value(QStringLiteral("name")).toString();
    // A missing or negative offset starts at the first entry.
    const qint64 offset = std::max<qint64>(0, control.value(QStringLiteral("offset")).toInteger());

    if (type == QStringLiteral("list") || type == QStringLiteral("browse") ||
        type == QStringLiteral("walk")) {
        // A walk without a folder does not get the locations: it falls through to the check below,
        // where an empty path is refused.
        if (type != QStringLiteral("walk") && folder.isEmpty()) {
            const QJsonArray locations{QJsonObject{{QStringLiteral("name"), QStringLiteral("served")},
                                                   {QStringLiteral("path"), root}}};
            return ControlFrame(Page(id, std::nullopt, locations, 0));
        }
        if (!FolderInside(root, folder) || !QFileInfo(folder).isDir()) {
            return ControlFrame(Refusal(QStringLiteral("folders"), id, QStringLiteral("folder_unreadable")));
        }
        QJsonArray all;
        if (type == QStringLiteral("walk")) {
            // A std::function, since the lambda has to call itself. Each folder is listed whole
            // before its subfolders: with a/c.txt and b.txt the order is a, b.txt, a/c.txt.
            std::function<void(const QString&, const QString&)> visit = [&](const QString& at,
                                                                            const QString& prefix) {
                QStringList below;
                for (const QFileInfo& info : Listed(at)) {
                    // Skipping links keeps the walk from leaving the folder or running in circles.
                    if (info.isSymLink()) {
                        continue;
                    }
                    const QString relative =
                        prefix.isEmpty() ? info.fileName() : prefix + u'/' + info.fileName();
                    all.append(Entry(info, relative));
                    if (info.isDir()) {
                        below.append(relative);
                    }
                }
                for (const QString& sub : below) {
                    // Sub is already relative to the starting folder, for example a/b, so it is
                    // joined to that folder and not to the one being visited.
                    visit(folder + u'/' + sub, sub);
                }
            };
            visit(folder, QString());
        } else {
            for (const QFileInfo& info : Listed(folder)) {
                all.append(Entry(info, info.fileName()));
            }
        }
        return ControlFrame(Page(id, folder, all, offset));
    }

    // Refusing separators and dot names keeps a new name a single entry directly in its folder. A
    // move does not use this, as it keeps the entry's own name.
    const bool nameOk = !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
                        !name.contains(u'/') && !name.contains(u'\\');
    if (type == QStringLiteral("mkdir")) {
        const QString target = folder + u'/' + name;
        if (!nameOk || !FolderInside(root, folder)) {
            return ControlFrame(Refusal(QStringLiteral("reject"), id, QStringLiteral("file_name_invalid")));
        }
        if (QFileInfo::exists(target)) {
            return ControlFrame(Refusal(QStringLiteral("reject"), id, QStringLiteral("file_name_taken")));
        }
        QDir().mkpath(target);
        return ControlFrame(Ok(id, target));
    }
    // Other types leave without an answer before any path is checked, so a control meant for
    // something else does not draw a refusal.
    if (type != QStringLiteral("rename") && type != QStringLiteral("move") &&
        type != QStringLiteral("delete")) {
        return std::nullopt;
    }
    // Cleaning the path catches root written another way, such as with a trailing slash; root
    // itself cannot be renamed, moved or deleted.
    if (!Inside(root, path) || QDir::cleanPath(path) == root || !QFileInfo::exists(path)) {
        return ControlFrame(Refusal(QStringLiteral("reject"), id, QStringLiteral("entry_not_changeable")));
    }
    if (type == QStringLiteral("delete")) {
        if (control.value(QStringLiteral("permanent")).toBool()) {
            const QFileInfo entry(path);
            // A link to a folder also reports isDir, so it is sent to QFile::remove, which deletes
            // the link and leaves the contents it points to.
            const bool removed =
                entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
            return ControlFrame(
                removed ? Ok(id, path)
                        : Refusal(QStringLiteral("reject"), id, QStringLiteral("file_operation_failed")));
        }
        // For /srv/files this is /srv/files-trash, which Below does not count as part of root, so
        // requests cannot list or change it. The time in milliseconds before the name keeps apart
        // entries of the same name deleted at different moments.
        const QString trash = root + QStringLiteral("-trash");
        QDir().mkpath(trash);
        const QString target = trash + u'/' + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
                               QFileInfo(path).fileName();
        return ControlFrame(QDir().rename(path, target)
                                ? Ok(id, path)
                                : Refusal(QStringLiteral("reject"), id, QStringLiteral("trash_unavailable")));
    }
    const bool rename = type == QStringLiteral("rename");
    if (rename && !nameOk) {
        return ControlFrame(Refusal(QStringLiteral("reject"), id, QStringLiteral("file_name_invalid")));
    }
    // For /srv/files/a/x.txt, a rename to y.txt gives /srv/files/a/y.txt, and a move to
    // /srv/files/b gives /srv/files/b/x.txt.
    const QString target =
        (rename ? QFileInfo(path).path() : folder) + u'/' + (rename ? name : QFileInfo(path).fileName());
    // Inside resolves the target's parent, so a move through a link that leads out of root, or
    // into a folder that does not exist, stops here with the same code as a taken name.
    if (!Inside(root, target) || QFileInfo::exists(target)) {
        return ControlFrame(Refusal(QStringLiteral("reject"), id, QStringLiteral("file_name_taken")));
    }
    return ControlFrame(QDir().rename(path, target)
                            ? Ok(id, target)
                            : Refusal(QStringLiteral("reject"), id, QStringLiteral("file_operation_failed")));
}

} // namespace Tarnivex::AgentDouble
