#pragma once
// The gate in front of the update layer: a release that the feed offers is installed only when the signed
// manifest "console-update.json" describes its full package and verifies under a trusted key; deltas are
// used only when a valid signed delta list covers every delta offered.
#include "ConsoleUpdate.h"
#include "UpdateManager.h"
#include "core/TimeSource.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Tarnivex::App {

enum class UpdateSearchResult { NotInstalled = 0, UpToDate = 1, Available = 2, Failed = 3 };

// A release accepted for installing: the manager that found it and the release it found.
struct PendingUpdate {
    std::shared_ptr<Updates::UpdateManager> Manager;
    std::shared_ptr<const Updates::UpdateInfo> Update;

    QString Version() const { return Update ? Update->TargetFullRelease.Version.trimmed() : QString(); }
    bool operator==(const PendingUpdate& other) const
    {
        return Manager == other.Manager && Update == other.Update;
    }
    QString ToString() const { return QStringLiteral("PendingUpdate { Version = %1 }").arg(Version()); }
};

struct UpdateSearch {
    UpdateSearchResult Result = UpdateSearchResult::Failed;
    std::optional<PendingUpdate> Update;

    bool operator==(const UpdateSearch&) const = default;
};

// Where failures go: the error log's Write(category, error).
using UpdateErrorSink = std::function<void(const QString& category, std::exception_ptr error)>;

// What the gate works with. Default() is the console's own: the build-time feed address, the compiled-in
// keys and the process's installation.
struct AppUpdateSettings {
    std::optional<QString> FeedUrl;
    QList<QString> TrustedKeys;
    Updates::UpdateManagerOptions ManagerOptions;
    std::chrono::milliseconds CheckLimit{10'000};
    std::chrono::milliseconds InactivityLimit{60'000};
    // The clock of the inactivity limit; none: the system's.
    Core::TimeSource* Time = nullptr;
    qint64 ManifestSizeLimit = 4096;

    static AppUpdateSettings Default();
};

class AppUpdate {
public:
    explicit AppUpdate(AppUpdateSettings settings = AppUpdateSettings::Default());

    // The text when it is an absolute https address, else nothing.
    static std::optional<QString> SecureFeed(const std::optional<QString>& text);
    // The build-time feed address, when it is a secure one.
    static std::optional<QString> BuiltInFeedUrl();

    const std::optional<QString>& FeedUrl() const { return settings_.FeedUrl; }

    // Never throws; failures are written under "mise à jour" and give Failed.
    QCoro::Task<UpdateSearch> FindAsync(UpdateErrorSink errors, std::function<void()> onStart = {});
    // The manifest, or nothing when the body is not one; throws on transport failures.
    QCoro::Task<std::optional<Contracts::ConsoleUpdateManifest>> ReadManifestAsync(QString feed);
    static bool DescribesFullPackage(const std::optional<Contracts::ConsoleUpdateManifest>& manifest,
                                     const Updates::ReleaseAsset& full, const QList<QString>& keys);
    // True once applying has started. `progress` may be called on any thread.
    QCoro::Task<bool> InstallAsync(PendingUpdate update, std::function<void(QString)> progress,
                                   UpdateErrorSink errors, std::function<void()> close = {});
    // True when an accepted update is being applied and the process is about to be replaced.
    QCoro::Task<bool> TryInstallLatestAsync(std::function<void(QString)> progress, UpdateErrorSink errors);

private:
    QCoro::Task<std::optional<Updates::UpdateInfo>> CheckWithinLimitAsync(Updates::UpdateManager& manager);

    AppUpdateSettings settings_;
};

} // namespace Tarnivex::App
