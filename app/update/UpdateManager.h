#pragma once
// The console's own update layer: knows whether the running console came from an installed package,
// reads the release feed, downloads full or delta packages with their size and SHA-256 checked, and hands
// a verified package to the updater helper, which swaps it in once the console has exited and starts it.
// The feed, package and helper formats are described in docs/UPDATES.md.
#include "UpdateFeed.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace Tarnivex::App::Updates {

class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Where the running console's package is, and which version it is.
struct Installation {
    QString PackagePath; // the desktop image file that is replaced by an update
    QString Version;

    // From APPIMAGE (the image file) and APPDIR (its mounted folder, which carries the package marker
    // "kestova-console.package"). Nothing when the console does not run from an installed package.
    static std::optional<Installation> Detect(const std::function<QString(const char*)>& environment);
};

struct UpdateManagerOptions {
    // More deltas than this, or any deltas when negative, and the full package is downloaded instead.
    int MaximumDeltasBeforeFallback = 10;
    std::optional<Installation> Install;        // default: detected from the process environment
    QList<QSslCertificate> ExtraCaCertificates; // trusted besides the system's authorities
    QString UpdaterProgram;                     // default: "kestova-console-updater" beside the program
    qint64 ProcessToWaitFor = 0;                // default: this process
    qint64 FeedSizeLimit = 1024 * 1024;
    int TransferTimeoutMs = 30'000; // no byte for this long ends a request
};

class UpdateManager {
public:
    UpdateManager(QUrl feed, UpdateManagerOptions options = {});
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    bool IsInstalled() const { return install_.has_value(); }
    int MaximumDeltasBeforeFallback() const { return options_.MaximumDeltasBeforeFallback; }

    // Nothing when the feed offers nothing newer than the installed version. Throws UpdateError.
    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync();

    // Leaves the verified full package in the staging folder. `progress` receives whole percents once for
    // every piece received, so often with the same value. Throws UpdateError on failure or cancellation.
    QCoro::Task<void> DownloadUpdatesAsync(UpdateInfo update, std::function<void(int)> progress,
                                           std::stop_token stop);

    // Starts the updater helper, which waits for this process to end, swaps in `full` and starts it; then
    // quits the application with exit code 0. Throws UpdateError when the helper cannot start.
    void ApplyUpdatesAndRestart(const ReleaseAsset& full);
    // Starts the updater helper and returns; the swap happens once this process has exited.
    void WaitExitThenApplyUpdates(const ReleaseAsset& full, bool restart,
                                  const QStringList& restartArguments = {});

    // The private folder beside the installed package where downloads are staged, and the path of the
    // verified full package in it. Staged files have names of this layer's own choosing: the feed's file
    // names are only download addresses.
    QString StagingFolder() const;
    QString StagedPackagePath() const;

private:
    QCoro::Task<QByteArray> GetSmallAsync(QUrl url, qint64 limit);
    QCoro::Task<void> DownloadFileAsync(QUrl url, ReleaseAsset asset, QString path,
                                        std::function<void(qint64)> onBytes, std::stop_token stop);
    QCoro::Task<bool> TryDeltasAsync(const UpdateInfo& update, const std::function<void(qint64)>& onBytes,
                                     std::stop_token stop);
    QUrl AssetUrl(const QString& fileName) const;
    QString Staged(const QString& name) const;
    void PrepareStaging() const;

    QUrl feed_;
    UpdateManagerOptions options_;
    std::optional<Installation> install_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace Tarnivex::App::Updates
