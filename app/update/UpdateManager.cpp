#include "UpdateManager.h"

#include "BinaryPatch.h"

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

#include <unistd.h>

namespace Tarnivex::App::Updates {
namespace {

constexpr auto kMarkerName = "kestova-console.package";
constexpr auto kUpdaterName = "kestova-console-updater";
constexpr auto kStagingName = ".kestova-update";

// Aborts a reply from whichever thread asks for the stop; the abort itself runs on the reply's thread.
class AbortOnStop {
public:
    AbortOnStop(std::stop_token stop, QNetworkReply* reply)
        : reply_(reply), callback_(stop, [this] {
              QMetaObject::invokeMethod(
                  reply_.data(),
                  [r = reply_] {
                      if (r)
                          r->abort();
                  },
                  Qt::QueuedConnection);
          })
    {
    }

private:
    QPointer<QNetworkReply> reply_;
    std::stop_callback<std::function<void()>> callback_;
};

QString ReplyError(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("HTTP %1 pour %2").arg(status).arg(reply->url().toString(QUrl::RemoveQuery));
    return reply->errorString();
}

void SetStrictTls(QNetworkRequest& request, const QList<QSslCertificate>& extra)
{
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
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + u'/' + fileName);
}

QString UpdateManager::StagingFolder() const
{
    if (!install_)
        return {};
    return QFileInfo(install_->PackagePath).dir().filePath(QLatin1String(kStagingName));
}

QString UpdateManager::StagedPath(const ReleaseAsset& asset) const
{
    return QDir(StagingFolder()).filePath(asset.FileName);
}

void UpdateManager::PrepareStaging() const
{
    const QString folder = StagingFolder();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw UpdateError(QStringLiteral("Dossier de mise à jour impossible à créer : ") + folder);
}

QCoro::Task<QByteArray> UpdateManager::GetSmallAsync(QUrl url, qint64 limit)
{
    QNetworkRequest request(url);
    SetStrictTls(request, options_.ExtraCaCertificates);
    request.setTransferTimeout(options_.TransferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    QByteArray body;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    if (tooLarge)
        throw UpdateError(QStringLiteral("Réponse trop longue : ") + url.toString(QUrl::RemoveQuery));
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(ReplyError(reply));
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
    co_return UpdateFeed::Select(*releases, install_->Version);
}

QCoro::Task<void> UpdateManager::DownloadFileAsync(QUrl url, ReleaseAsset asset, QString path,
                                                   std::function<void(qint64)> onBytes, std::stop_token stop)
{
    if (stop.stop_requested())
        throw UpdateError(QStringLiteral("Téléchargement annulé."));
    const QString partial = path + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateError(QStringLiteral("Écriture impossible : ") + file.errorString());

    QNetworkRequest request(url);
    SetStrictTls(request, options_.ExtraCaCertificates);
    request.setTransferTimeout(options_.TransferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    AbortOnStop abortOnStop(stop, reply);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    QString failure;
    auto drain = [&] {
        // An aborted reply is closed: there is nothing left to read.
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !failure.isEmpty())
            return;
        received += chunk.size();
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
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        fail(QStringLiteral("Renommage impossible : ") + path);
}

QCoro::Task<bool> UpdateManager::TryDeltasAsync(const UpdateInfo& update,
                                                const std::function<void(qint64)>& onBytes,
                                                std::stop_token stop)
{
    QString base = install_->PackagePath;
    QStringList temporaries;
    auto cleanup = [&] {
        for (const QString& path : temporaries)
            QFile::remove(path);
    };
    try {
        for (const ReleaseAsset& delta : update.DeltasToTarget) {
            const QString patchPath = StagedPath(delta);
            co_await DownloadFileAsync(AssetUrl(delta.FileName), delta, patchPath, onBytes, stop);
            temporaries << patchPath;
            const QString result = QDir(StagingFolder()).filePath(delta.Version + QStringLiteral(".rebuilt"));
            const PatchResult patched = ApplyBinaryPatch(base, patchPath, result);
            temporaries << result;
            if (!patched.Ok)
                throw UpdateError(patched.Error);
            base = result;
        }
    } catch (const UpdateError&) {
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
        const QString staged = StagedPath(update.TargetFullRelease);
        QFile::remove(staged);
        if (QFile::rename(base, staged))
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
    PrepareStaging();

    qint64 deltaBytes = 0;
    for (const ReleaseAsset& delta : update.DeltasToTarget)
        deltaBytes += delta.Size;
    const int maximum = options_.MaximumDeltasBeforeFallback;
    const bool useDeltas = !update.DeltasToTarget.isEmpty() && maximum >= 0 &&
                           update.DeltasToTarget.size() <= maximum &&
                           deltaBytes <= update.TargetFullRelease.Size;

    qint64 total = useDeltas ? deltaBytes : update.TargetFullRelease.Size;
    qint64 done = 0;
    // Every piece received is reported, so that the caller's inactivity limit restarts with any byte.
    auto onBytes = [&](qint64 bytes) {
        done += bytes;
        const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 100;
        if (progress)
            progress(percent);
    };

    if (useDeltas) {
        const bool rebuilt = co_await TryDeltasAsync(update, onBytes, stop);
        if (rebuilt)
            co_return;
        // Any delta problem falls back to the full package.
        total = update.TargetFullRelease.Size;
        done = 0;
    }
    const ReleaseAsset& full = update.TargetFullRelease;
    co_await DownloadFileAsync(AssetUrl(full.FileName), full, StagedPath(full), onBytes, stop);
}

void UpdateManager::WaitExitThenApplyUpdates(const ReleaseAsset& full, bool restart,
                                             const QStringList& restartArguments)
{
    if (!install_)
        throw UpdateError(QStringLiteral("La console ne provient pas d'un paquet installé."));
    const QString staged = StagedPath(full);
    if (!QFileInfo(staged).isFile())
        throw UpdateError(QStringLiteral("Paquet à installer introuvable : ") + staged);
    // The helper runs from the staging folder: the program's own folder disappears with the desktop image's
    // mount once the console exits.
    const QString helper = QDir(StagingFolder()).filePath(QLatin1String(kUpdaterName));
    QFile::remove(helper);
    if (!QFile::copy(options_.UpdaterProgram, helper) ||
        !QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw UpdateError(QStringLiteral("Assistant de mise à jour introuvable : ") +
                          options_.UpdaterProgram);
    QStringList arguments{QStringLiteral("--wait-pid"), QString::number(options_.ProcessToWaitFor),
                          QStringLiteral("--package"),  staged,
                          QStringLiteral("--target"),   install_->PackagePath};
    if (restart) {
        arguments << QStringLiteral("--restart");
        for (const QString& argument : restartArguments)
            arguments << QStringLiteral("--arg") << argument;
    }
    if (!QProcess::startDetached(helper, arguments))
        throw UpdateError(QStringLiteral("Assistant de mise à jour impossible à lancer : ") + helper);
}

void UpdateManager::ApplyUpdatesAndRestart(const ReleaseAsset& full)
{
    WaitExitThenApplyUpdates(full, true);
    QCoreApplication::exit(0);
}

} // namespace Tarnivex::App::Updates
