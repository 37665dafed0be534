/*
 * Keeps one server's session as a sealed JSON record in a single file. FilePathFor picks the file
 * for a server, and the constructor fixes that path together with the origin the session must
 * carry. Save seals the record through ProtectedFile under a fixed label; Load opens it under the
 * same label and accepts it only when version, origin and token all pass, otherwise the file goes.
 */
#include "server/storage/ProtectedTokenStore.h"

#include "server/storage/PrivateFiles.h"
#include "server/storage/ProtectedFile.h"

#include "contracts/AppJsonContext.h"
#include "contracts/StoreFiles.h"
#include "localization/LocalData.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace Tarnivex::Server {

namespace {

// Associated data of the session file: a session file opens only as a session file.
const QByteArray SessionLabel = QByteArrayLiteral("Kestova.Console.Session.v01");
static_assert(sizeof("Kestova.Console.Session.v01") - 1 == 27);

bool IsWellFormedToken(const QString& token)
{
    // Accepts 1 to 512 characters from 0x21 to 0x7E, which rules out spaces, control characters
    // and anything beyond ASCII. A null string counts as empty and is refused.
    if (token.isEmpty() || token.size() > 512) {
        return false;
    }
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

} // namespace

QString ProtectedTokenStore::DefaultFilePath()
{
    return Localization::LocalDataFolder() + QStringLiteral("/session.dat");
}

QString ProtectedTokenStore::FilePathFor(const ServerEndpoint& server, const QString& filePath)
{
    return FilePathFor(server.Origin(), ServerEndpoint::Resolve().Origin(),
                       filePath.isEmpty() ? DefaultFilePath() : filePath);
}

QString ProtectedTokenStore::FilePathFor(const QString& origin, const QString& builtInOrigin,
                                         const QString& filePath)
{
    // Letter case is ignored here, so the built-in origin written in capitals still gets the plain
    // file.
    if (origin.compare(builtInOrigin, Qt::CaseInsensitive) == 0) {
        return filePath;
    }
    const QUrl url(origin);
    QString host = url.host();
    // QUrl::host gives an IPv6 address without its brackets. They are put back here and then
    // replaced below like the colons: "::1" on port 443 ends as "session-___1_-443.dat".
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    QString name =
        QStringLiteral("session-") + host + QLatin1Char('-') + QString::number(port) + QStringLiteral(".dat");
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '-' || u == '.';
        if (!kept) {
            c = QLatin1Char('_');
        }
    }
    // Only the folder of the given path is used; its file name matters for the built-in server
    // alone.
    return QFileInfo(filePath).absoluteDir().filePath(name);
}

ProtectedTokenStore::ProtectedTokenStore(const QString& filePath, QString expectedOrigin,
                                         std::shared_ptr<const IDataProtector> protector)
    : expectedOrigin_(std::move(expectedOrigin)), protector_(std::move(protector))
{
    if (filePath.isEmpty()) {
        throw std::invalid_argument("filePath");
    }
    if (expectedOrigin_.isEmpty()) {
        throw std::invalid_argument("expectedOrigin");
    }
    if (!protector_) {
        throw std::invalid_argument("protector");
    }
    // Resolved once, so that Load, Save and Clear keep to the same file if the working directory
    // changes.
    filePath_ = QFileInfo(filePath).absoluteFilePath();
}

std::optional<StoredSession> ProtectedTokenStore::Load()
{
    std::optional<SecretBytes> plain = ProtectedFile::ReadAndOpen(filePath_, *protector_, SessionLabel);
    if (!plain) {
        return std::nullopt;
    }
    const std::optional<Contracts::SessionFile> file =
        ProtectedFile::ReadRecord<Contracts::SessionFile>(*plain);
    // The email may be empty but not null, and the origin must equal the expected one exactly,
    // letter case included.
    if (file && file->Version() == 1 && !file->Origin().isNull() && !file->Email().isNull() &&
        file->Origin() == expectedOrigin_ && IsWellFormedToken(file->RefreshToken())) {
        return StoredSession(file->Origin(), file->RefreshToken(), file->Email(), file->SavedAt());
    }
    PrivateFiles::TryDelete(filePath_);
    return std::nullopt;
}

void ProtectedTokenStore::Save(const StoredSession& session)
{
    QByteArray json = Contracts::AppJsonContext::Write(
        Contracts::SessionFile(1, session.Origin, session.RefreshToken, session.Email, session.SavedAt));
    // The temporary name does not depend on the session file's own name, but it must lie in the
    // same folder for the rename to replace that file in one step.
    const QString temporary = QFileInfo(filePath_).absoluteDir().filePath(
        QStringLiteral("session.") + ProtectedFile::UniqueSuffix() + QStringLiteral(".tmp"));
    ProtectedFile::ProtectAndWrite(filePath_, temporary, json, *protector_, SessionLabel);
}

void ProtectedTokenStore::Clear()
{
    // A file that is already gone is no error, so clearing twice does no harm.
    PrivateFiles::TryDelete(filePath_);
}

} // namespace Tarnivex::Server
