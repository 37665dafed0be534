/*
 * Finds the installed package, reads the feed, stages a new package beside the installed one and
 * starts a helper that receives both paths. The expected order is check, download, then apply,
 * because applying needs the staged file that the download leaves behind. A download first tries
 * to rebuild the package from deltas and falls back to the full one. Staged files are created
 * under names that must be free, so the staging folder is wiped at the start of each download.
 * Failures reach the caller as UpdateError.
 */
#include "UpdateManager.h"

#include "BinaryPatch.h"

#include "core/PostToMain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tarnivex::App::Updates {
namespace {

constexpr auto kMarkerName = "kestova-console.package";
constexpr auto kUpdaterName = "kestova-console-updater";
constexpr auto kStagingName = ".kestova-update";
constexpr auto kStagedPackageName = "console.package";

// Creates a staged file that must not exist yet, without following a link, for this user alone.
int CreateStagedFile(const QString& path, mode_t mode)
{
    // O_EXCL makes the call fail when the name is taken, even by a dangling link. O_CLOEXEC keeps
    // the descriptor out of programs started later, such as the updater helper.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
}

// Copies the updater helper into a new staged file (mode 0700, never through a link).
bool CopyHelper(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const int fd = CreateStagedFile(to, 0700);
    if (fd < 0)
        return false;
    QFile target;
    // QFile takes over the descriptor only when open() succeeds, so on failure it is closed by
    // hand.
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty chunk before the end of the source counts as a read error, and the partial copy
        // is removed so that no truncated helper stays behind.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.close();
            QFile::remove(to);
            return false;
        }
    }
    return target.flush();
}

// The total size of the deltas, or nothing when it passes `limit` (the full package's size): checked
// arithmetic, since every size comes from the feed.
std::optional<qint64> DeltaBytesWithin(const QList<ReleaseAsset>& deltas, qint64 limit)
{
    qint64 total = 0;
    for (const ReleaseAsset& delta : deltas) {
        // Comparing with what is left avoids an addition that could overflow: with a limit of 100
        // and a total of 70, a delta of 40 is refused because 40 > 30.
        if (delta.Size < 0 || delta.Size > limit - total)
            return std::nullopt;
        total += delta.Size;
    }
    return total;
}

// Aborts a reply from whichever thread asks for the stop; the abort itself runs on the reply's thread.
class AbortOnStop {
public:
    // If the stop was already requested, the callback runs inside this constructor, so reply_ has
    // to be declared before callback_ to be ready for it. On destruction the order is reversed:
    // the callback is unregistered before reply_ goes. The posted lambda holds its own QPointer,
    // since the reply may be deleted before the lambda runs.
    AbortOnStop(std::stop_token stop, QNetworkReply* reply)
        : reply_(reply), callback_(stop, [this] {
              Core::PostToMain(reply_.data(), [r = reply_] {
                  if (r)
                      r->abort();
              });
          })
    {
    }

private:
    QPointer<QNetworkReply> reply_;
    std::stop_callback<std::function<void()>> callback_;
};

// What Qt's network thread reads ahead of the reader: unbounded, a feed or a package that never ends grows
// the process before its size limit is looked at.
constexpr qint64 ReadBufferBytes = 64 * 1024;

QString ReplyError(QNetworkReply* reply)
{
    // Without an HTTP answer the attribute is empty and converts to 0, so connection and TLS
    // errors take the errorString() path. The query is left out of the message.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("HTTP %1 pour %2").arg(status).arg(reply->url().toString(QUrl::RemoveQuery));
    return reply->errorString();
}

void SetStrictTls(QNetworkRequest& request, const QList<QSslCertificate>& extra)
{
    // Redirects are followed except from https to http. The extra certificates are added to the
    // default authorities and do not replace them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!extra.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra);
        request.setSslConfiguration(tls);
    }
}

} // namespace

std::optional<Installation> Installation::Detect(const std::function<QString(const char*)>& environment)
{
    // Both variables must hold absolute paths: the first names the package file, the second the
    // folder in which the marker is looked up. Whatever is missing or malformed gives no
    // installation rather than an error.
    const QString image = environment("APPIMAGE");
    const QString mount = environment("APPDIR");
    if (image.isEmpty() || mount.isEmpty() || !QDir::isAbsolutePath(image) || !QDir::isAbsolutePath(mount))
        return std::nullopt;
    if (!QFileInfo(image).isFile())
        return std::nullopt;
    QFile marker(QDir(mount).filePath(QLatin1String(kMarkerName)));
    if (!marker.open(QIODevice::ReadOnly) || marker.size() > 4096)
        return std::nullopt;
    const QByteArray text = marker.readAll();
    try {
        const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
        // value() throws when "packageId" exists but is not a string; the catch below turns that
        // into no installation as well.
        if (!json.is_object() || json.value("packageId", "") != kPackageId || !json.contains("version") ||
            !json["version"].is_string())
            return std::nullopt;
        const QString version = QString::fromStdString(json["version"].get<std::string>());
        if (!AgentUpdate::TryParse(version))
            return std::nullopt;
        return Installation{QFileInfo(image).absoluteFilePath(), version};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

UpdateManager::UpdateManager(QUrl feed, UpdateManagerOptions options)
    : feed_(std::move(feed)), options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>())
{
    // An installation passed in the options wins over detection. With neither, the object can
    // still be built, but checking, downloading and applying throw.
    install_ = options_.Install;
    if (!install_)
        install_ = Installation::Detect([](const char* name) { return qEnvironmentVariable(name); });
    if (options_.UpdaterProgram.isEmpty())
        options_.UpdaterProgram =
            QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kUpdaterName));
    if (options_.ProcessToWaitFor == 0)
        options_.ProcessToWaitFor = qint64(::getpid());
}

UpdateManager::~UpdateManager() = default;

QUrl UpdateManager::AssetUrl(const QString& fileName) const
{
    QString base = feed_.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Trailing slashes are dropped so that exactly one separates the parts: "feed" and "feed/"
    // both lead to "feed/releases.json".
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + u'/' + fileName);
}

QString UpdateManager::StagingFolder() const
{
    // The path is empty without an installation, so the public operations test install_ before
    // they use a staged path.
    if (!install_)
        return {};
    return QFileInfo(install_->PackagePath).dir().filePath(QLatin1String(kStagingName));
}

QString UpdateManager::Staged(const QString& name) const
{
    return QDir(StagingFolder()).filePath(name);
}

QString UpdateManager::StagedPackagePath() const
{
    return Staged(QLatin1String(kStagedPackageName));
}

void UpdateManager::PrepareStaging() const
{
    // Whatever stands at the staging path (a folder of an earlier update, a file, a link) goes, without
    // following links; the folder is then made afresh, by this process and for its user alone, so that no
    // file or link in it can have been placed by anyone else.
    const QString folder = StagingFolder();
    const QByteArray native = QFile::encodeName(folder);
    auto fail = [&] {
        throw UpdateError(QStringLiteral("Dossier de mise à jour impossible à créer : ") + folder);
    };
    struct stat st {};
    // lstat() looks at the name itself, so a link to a folder is not taken for a folder: it is
    // unlinked and its target stays untouched.
    if (::lstat(native.constData(), &st) == 0) {
        const bool removed =
            S_ISDIR(st.st_mode) ? QDir(folder).removeRecursively() : ::unlink(native.constData()) == 0;
        if (!removed)
            fail();
    }
    // mkdir() fails if something has taken the name since the removal. The second lstat() confirms
    // a real folder owned by this user, and chmod() sets the exact mode, because the umask may
    // have taken bits from the one given to mkdir().
    if (::mkdir(native.constData(), 0700) != 0 || ::lstat(native.constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || ::chmod(native.constData(), 0700) != 0)
        fail();
}

QCoro::Task<QByteArray> UpdateManager::GetSmallAsync(QUrl url, qint64 limit)
{
    QNetworkRequest request(url);
    SetStrictTls(request, options_.ExtraCaCertificates);
    request.setTransferTimeout(options_.TransferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    QByteArray body;
    bool tooLarge = false;
    // The size is tested at each arrival, so an endless answer is cut soon after passing the limit
    // instead of being collected whole. The captured locals live in the coroutine frame, which
    // stays in place while the wait below is suspended.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    // This is tested before the network error, because abort() sets a cancellation error that
    // would hide the real reason.
    if (tooLarge)
        throw UpdateError(QStringLiteral("Réponse trop longue : ") + url.toString(QUrl::RemoveQuery));
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(ReplyError(reply));
    // Bytes may remain after the last readyRead, so they are collected here and the limit is
    // tested once more.
    body += reply->readAll();
    if (body.size() > limit)
        throw UpdateError(QStringLiteral("Réponse trop longue : ") + url.toString(QUrl::RemoveQuery));
    co_return body;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateManager::CheckForUpdatesAsync()
{
    if (!install_)
        throw UpdateError(QStringLiteral("La console ne provient pas d'un paquet installé."));
    const QByteArray document =
        co_await GetSmallAsync(AssetUrl(QStringLiteral("releases.json")), options_.FeedSizeLimit);
    const auto releases = UpdateFeed::Parse(document);
    if (!releases)
        throw UpdateError(QStringLiteral("Flux de versions illisible."));
    // An empty result means that nothing newer is offered; failures have already thrown by this
    // point.
    co_return UpdateFeed::Select(*releases, install_->Version);
}

QCoro::Task<void> UpdateManager::DownloadFileAsync(QUrl url, ReleaseAsset asset, QString path,
                                                   std::function<void(qint64)> onBytes, std::stop_token stop)
{
    if (stop.stop_requested())
        throw UpdateError(QStringLiteral("Téléchargement annulé."));
    // Data goes to a ".part" file that takes its final name only after the size and hash checks,
    // so a file under `path` is a complete one. A failed check removes the partial file.
    const QString partial = path + QStringLiteral(".part");
    const int fd = CreateStagedFile(partial, 0600);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        if (fd >= 0)
            ::close(fd);
        throw UpdateError(QStringLiteral("Écriture impossible : ") + reason);
    }

    QNetworkRequest request(url);
    SetStrictTls(request, options_.ExtraCaCertificates);
    request.setTransferTimeout(options_.TransferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    AbortOnStop abortOnStop(stop, reply);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    QString failure;
    // Runs for each arrival and once more after the end, for bytes still buffered. The first
    // failure is kept and later data is ignored.
    auto drain = [&] {
        // An aborted reply is closed: there is nothing left to read.
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !failure.isEmpty())
            return;
        received += chunk.size();
        // The length is tested before writing: with 1000 bytes announced and 900 received, a chunk
        // of 200 brings the count to 1100 and is dropped, so the file never outgrows the announced
        // size.
        if (received > asset.Size) {
            failure = QStringLiteral("Paquet plus long qu'annoncé : ") + asset.FileName;
            reply->abort();
            return;
        }
        hash.addData(chunk);
        if (file.write(chunk) != chunk.size()) {
            failure = QStringLiteral("Écriture impossible : ") + file.errorString();
            reply->abort();
            return;
        }
        onBytes(chunk.size());
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    co_await qCoro(reply).waitForFinished();
    drain();
    reply->deleteLater();
    file.close();

    auto fail = [&](const QString& message) {
        QFile::remove(partial);
        throw UpdateError(message);
    };
    // The order of the checks decides the message. An overrun, a write error and a stop all abort
    // the reply, so they are reported before the cancellation error that the abort leaves in it.
    if (!failure.isEmpty())
        fail(failure);
    if (stop.stop_requested())
        fail(QStringLiteral("Téléchargement annulé."));
    if (reply->error() != QNetworkReply::NoError)
        fail(ReplyError(reply));
    if (received != asset.Size)
        fail(QStringLiteral("Taille inattendue pour %1 : %2 octets au lieu de %3.")
                 .arg(asset.FileName)
                 .arg(received)
                 .arg(asset.Size));
    if (QString::fromLatin1(hash.result().toHex()) != asset.Sha256)
        fail(QStringLiteral("Empreinte SHA-256 inattendue pour ") + asset.FileName);
    // rename() replaces whatever name stands at `path` and never follows it.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("Renommage impossible : ") + path);
}

QCoro::Task<bool> UpdateManager::TryDeltasAsync(const UpdateInfo& update,
                                                const std::function<void(qint64)>& onBytes,
                                                std::stop_token stop)
{
    // The first patch applies to the installed package and each later one to the previous result:
    // with two deltas, the installed file gives rebuilt-1, which gives rebuilt-2. The installed
    // package itself is only read.
    QString base = install_->PackagePath;
    QStringList temporaries;
    auto cleanup = [&] {
        for (const QString& path : temporaries)
            QFile::remove(path);
    };
    try {
        int step = 0;
        for (const ReleaseAsset& delta : update.DeltasToTarget) {
            ++step;
            const QString patchPath = Staged(QStringLiteral("delta-%1.patch").arg(step));
            co_await DownloadFileAsync(AssetUrl(delta.FileName), delta, patchPath, onBytes, stop);
            temporaries << patchPath;
            const QString result = Staged(QStringLiteral("rebuilt-%1.package").arg(step));
            const PatchResult patched = ApplyBinaryPatch(base, patchPath, result);
            // The result is listed before the outcome is tested, so that a half-written file from
            // a failed patch is removed too.
            temporaries << result;
            if (!patched.Ok)
                throw UpdateError(patched.Error);
            base = result;
        }
    } catch (const UpdateError&) {
        // A requested stop is passed on to the caller; returning false here would start the full
        // download after a cancellation.
        if (stop.stop_requested()) {
            cleanup();
            throw;
        }
        cleanup();
        co_return false;
    }

    // The rebuilt package must be exactly the full package of the feed, or it is not used.
    QFile rebuilt(base);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool matches = rebuilt.open(QIODevice::ReadOnly) &&
                         rebuilt.size() == update.TargetFullRelease.Size && hash.addData(&rebuilt) &&
                         QString::fromLatin1(hash.result().toHex()) == update.TargetFullRelease.Sha256;
    rebuilt.close();
    if (matches) {
        const QString staged = StagedPackagePath();
        // After the rename, the old name is taken off the list as it no longer exists. If the
        // rename fails, the staged name is listed for removal instead, so the existence test below
        // gives false and the full package is fetched.
        if (::rename(QFile::encodeName(base).constData(), QFile::encodeName(staged).constData()) == 0)
            temporaries.removeAll(base);
        else
            temporaries << staged;
        cleanup();
        co_return QFileInfo::exists(staged);
    }
    cleanup();
    co_return false;
}

QCoro::Task<void> UpdateManager::DownloadUpdatesAsync(UpdateInfo update, std::function<void(int)> progress,
                                                      std::stop_token stop)
{
    if (!install_)
        throw UpdateError(QStringLiteral("La console ne provient pas d'un paquet installé."));
    // This must come before any download, since leftovers from an earlier attempt would make the
    // exclusive file creation fail.
    PrepareStaging();

    // Deltas whose sizes add up to more than the full package are not worth it: the full package is used.
    const std::optional<qint64> deltaBytes =
        DeltaBytesWithin(update.DeltasToTarget, update.TargetFullRelease.Size);
    const int maximum = options_.MaximumDeltasBeforeFallback;
    // A negative maximum turns deltas off, and so does 0, because the list is known to be
    // non-empty here. `deltaBytes` is empty when the sum passes the full size.
    const bool useDeltas = !update.DeltasToTarget.isEmpty() && maximum >= 0 &&
                           update.DeltasToTarget.size() <= maximum && deltaBytes;

    qint64 total = useDeltas ? *deltaBytes : update.TargetFullRelease.Size;
    qint64 done = 0;
    // Every piece received is reported, so that the caller's inactivity limit restarts with any byte.
    auto onBytes = [&](qint64 bytes) {
        done += bytes;
        // With a total of 200, 50 bytes give 25 percent. The cap holds the value at 100, and a
        // total of 0 skips the division.
        const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 100;
        if (progress)
            progress(percent);
    };

    if (useDeltas) {
        // Awaited in the statement that makes it: its references (`onBytes` converted to a std::function)
        // live as long as that statement.
        const bool rebuilt = co_await TryDeltasAsync(update, onBytes, stop);
        if (rebuilt)
            co_return;
        // Any delta problem falls back to the full package.
        total = update.TargetFullRelease.Size;
        // `onBytes` holds references to both counters, so the reset makes progress start again
        // from zero for the full package, even after the deltas had moved it forward.
        done = 0;
    }
    const ReleaseAsset& full = update.TargetFullRelease;
    co_await DownloadFileAsync(AssetUrl(full.FileName), full, StagedPackagePath(), onBytes, stop);
}

void UpdateManager::WaitExitThenApplyUpdates(const ReleaseAsset& full, bool restart,
                                             const QStringList& restartArguments)
{
    if (!install_)
        throw UpdateError(QStringLiteral("La console ne provient pas d'un paquet installé."));
    const QString staged = StagedPackagePath();
    struct stat st {};
    // The staged name must be a regular file, as lstat() does not follow a link, and its size must
    // equal that of the release passed in. This catches a call made without a completed download.
    if (::lstat(QFile::encodeName(staged).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != full.Size)
        throw UpdateError(QStringLiteral("Paquet à installer introuvable : ") + staged);
    // The helper runs from the staging folder: the program's own folder disappears with the desktop image's
    // mount once the console exits.
    const QString helper = Staged(QLatin1String(kUpdaterName));
    // A helper left by an earlier call would make CopyHelper fail, since it creates its target
    // exclusively.
    QFile::remove(helper);
    if (!CopyHelper(options_.UpdaterProgram, helper))
        throw UpdateError(QStringLiteral("Assistant de mise à jour introuvable : ") +
                          options_.UpdaterProgram);
    // Arguments travel as a list without a shell, so paths with spaces need no quoting. Each
    // restart argument gets its own "--arg" in front, which keeps it apart from the helper's own
    // options.
    QStringList arguments{QStringLiteral("--wait-pid"), QString::number(options_.ProcessToWaitFor),
                          QStringLiteral("--package"),  staged,
                          QStringLiteral("--target"),   install_->PackagePath};
    if (restart) {
        arguments << QStringLiteral("--restart");
        for (const QString& argument : restartArguments)
            arguments << QStringLiteral("--arg") << argument;
    }
    // The helper is detached so that it outlives this process, whose exit it is told to wait for.
    // The call returns once it has started, and ending the program is left to the caller.
    if (!QProcess::startDetached(helper, arguments))
        throw UpdateError(QStringLiteral("Assistant de mise à jour impossible à lancer : ") + helper);
}

void UpdateManager::ApplyUpdatesAndRestart(const ReleaseAsset& full)
{
    WaitExitThenApplyUpdates(full, true);
    // Reached only when the helper has started, since a failure above throws and leaves the
    // console running. exit() asks the event loop to end and then returns.
    QCoreApplication::exit(0);
}

} // namespace Tarnivex::App::Updates
