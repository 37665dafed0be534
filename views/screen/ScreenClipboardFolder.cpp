#include "views/screen/ScreenClipboardFolder.h"

#include "localization/PrivateFolders.h"
#include "transport/files/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace Tarnivex::Views {

namespace {

void MakeOwnFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "création du dossier du presse-papiers");
    // Refuses a link, a file and another user's folder; tightens ours to 0700.
    Localization::TightenPrivateFolder(path);
}

} // namespace

ScreenClipboardFolder::ScreenClipboardFolder() : ScreenClipboardFolder(QDir::tempPath()) {}

ScreenClipboardFolder::ScreenClipboardFolder(const QString& root)
    : parent_(QDir(root).filePath(QString::fromLatin1(ParentName))),
      path_(QDir(parent_).filePath(QUuid::createUuid().toString(QUuid::Id128).left(12)))
{
}

void ScreenClipboardFolder::Ensure() const
{
    MakeOwnFolder(parent_);
    MakeOwnFolder(path_);
}

QString ScreenClipboardFolder::Target(const QString& name) const
{
    Ensure();
    return QDir(path_).filePath(Transport::Files::FileNames::Sanitize(name));
}

void ScreenClipboardFolder::Clear() const
{
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return;
    // A link in our place is removed as a link, never followed.
    if (info.isSymLink() || !info.isDir()) {
        if (!QFile::remove(path_))
            throw std::system_error(EACCES, std::generic_category(),
                                    "suppression du dossier du presse-papiers");
        return;
    }
    // QDir::removeRecursively does not follow links inside the folder.
    if (!QDir(path_).removeRecursively())
        throw std::system_error(EACCES, std::generic_category(), "suppression du dossier du presse-papiers");
}

} // namespace Tarnivex::Views
