/*
 * Looks for a newer console release, checks it against the signed manifest and starts its
 * installation. FindAsync asks the update manager for an offer, downloads the manifest and returns
 * a PendingUpdate that pairs the release with the manager that found it. InstallAsync takes that
 * pair, downloads the packages under an inactivity limit and hands over to the manager to apply
 * them. TryInstallLatestAsync runs both in a row. Inside the two main steps exceptions go to the
 * caller's sink and become a Failed or false result.
 */
#include "AppUpdate.h"

#include "BuildConfig.h"

#include "ConsoleUpdateKeys.h"
#include "core/AwaitDetached.h"
#include "core/Errors.h"
#include "core/TimeSource.h"
#include "core/WithTimeout.h"
#include "localization/ShellTexts.h"
#include "server/http/AwaitReply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace Tarnivex::App {
namespace {

using Contracts::ConsoleUpdateManifest;
using Localization::ShellTexts;
using Updates::ReleaseAsset;
using Updates::UpdateError;
using Updates::UpdateInfo;
using Updates::UpdateManager;

const QString kCategory = QStringLiteral("mise à jour");

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// An empty sink is allowed: the error is then dropped and the caller learns of the failure from
// the result alone.
void Report(const UpdateErrorSink& errors, std::exception_ptr error)
{
    if (errors)
        errors(kCategory, error);
}

QList<OfferedDelta> Offered(const UpdateInfo& update)
{
    QList<OfferedDelta> offered;
    for (const ReleaseAsset& delta : update.DeltasToTarget)
        offered.append({delta.Version, delta.Sha256, delta.Size});
    return offered;
}

} // namespace

// The manager options, time limits and manifest size limit keep the defaults of their members.
AppUpdateSettings AppUpdateSettings::Default()
{
    AppUpdateSettings settings;
    settings.FeedUrl = AppUpdate::BuiltInFeedUrl();
    settings.TrustedKeys = ConsoleUpdateKeys::Trusted();
    return settings;
}

AppUpdate::AppUpdate(AppUpdateSettings settings) : settings_(std::move(settings))
{
    // Settings given by a caller pass the same test as the built-in address. A refused address
    // leaves FeedUrl empty, and FindAsync then answers NotInstalled without any request.
    settings_.FeedUrl = SecureFeed(settings_.FeedUrl);
}

std::optional<QString> AppUpdate::SecureFeed(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so HTTPS in capitals passes as well. The accepted text is
    // returned as it was written, not in a normalised form.
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> AppUpdate::BuiltInFeedUrl()
{
    return SecureFeed(QString::fromUtf8(BuildConfig::UpdateFeedUrl));
}

// The limit covers one wait, not the whole search. FindAsync can wait for a check, the manifest
// and a second check, so the default of 10 seconds can add up to 30.
QCoro::Task<std::optional<UpdateInfo>> AppUpdate::CheckWithinLimitAsync(UpdateManager& manager)
{
    // Past the limit the wait is abandoned; the request itself runs on and its late answer is ignored.
    std::optional<UpdateInfo> offered = co_await Core::WithTimeout(
        Core::TimeSource::System(), settings_.CheckLimit, {}, [&manager](std::stop_token token) {
            return Core::AwaitDetached(manager.CheckForUpdatesAsync(), token);
        });
    co_return offered;
}

QCoro::Task<std::optional<ConsoleUpdateManifest>> AppUpdate::ReadManifestAsync(QString feed)
{
    // Strips all trailing slashes so that exactly one stands before the file name: a feed ending
    // in "/stable//" gives "/stable/console-update.json".
    while (feed.endsWith(u'/'))
        feed.chop(1);
    const QUrl url(feed + QStringLiteral("/console-update.json"));
    // A client of its own for this one request. It goes with deleteLater: the coroutine resumes inside the
    // reply's finished signal, so neither may be destroyed synchronously here.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> network(new QNetworkAccessManager);
    QNetworkRequest request(url);
    // This policy follows redirects but refuses one that leads from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!settings_.ManagerOptions.ExtraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(settings_.ManagerOptions.ExtraCaCertificates);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network->get(request);
    QByteArray body;
    bool tooLarge = false;
    const qint64 limit = settings_.ManifestSizeLimit;
    // The size is tested while data arrives, so an overlong body is cut off instead of being
    // collected in memory. The abort makes the reply finish, which ends the wait below.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    try {
        co_await Core::WithTimeout(
            Core::TimeSource::System(), settings_.CheckLimit, {},
            [reply](std::stop_token token) { return Server::AwaitReply(reply, token); });
    } catch (...) {
        reply->deleteLater();
        throw;
    }
    reply->deleteLater();
    // An aborted reply is closed: there is nothing left to read.
    if (!tooLarge && reply->isOpen())
        body += reply->readAll();
    // This test comes before the one for network errors, because the abort above also leaves an
    // error on the reply and would hide the real reason. With the default limit 4096 bytes pass
    // and 4097 fail.
    if (tooLarge || body.size() > limit)
        throw UpdateError(
            QStringLiteral("Manifeste de mise à jour trop long (plus de %1 octets).").arg(limit));
    // Without an HTTP answer the status attribute is empty and reads as 0, so the message falls
    // back to the network error text.
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        throw UpdateError(status ? QStringLiteral("Manifeste de mise à jour : HTTP %1").arg(status)
                                 : QStringLiteral("Manifeste de mise à jour : ") + reply->errorString());
    }
    co_return ConsoleUpdate::TryParse(body);
}

// Both tests are needed: the signature shows that the manifest comes from a holder of one of the
// keys, and the match ties it to this package. A correctly signed manifest for 1.4.1 does not let
// 1.4.2 through.
bool AppUpdate::DescribesFullPackage(const std::optional<ConsoleUpdateManifest>& manifest,
                                     const ReleaseAsset& full, const QList<QString>& keys)
{
    return manifest && ConsoleUpdate::HasValidSignature(*manifest, keys) &&
           ConsoleUpdate::Matches(*manifest, full.Version, full.Sha256, full.Size);
}

QCoro::Task<UpdateSearch> AppUpdate::FindAsync(UpdateErrorSink errors, std::function<void()> onStart)
{
    if (!settings_.FeedUrl)
        co_return UpdateSearch{UpdateSearchResult::NotInstalled, std::nullopt};
    const QString feed = *settings_.FeedUrl;
    const QList<QString> keys = settings_.TrustedKeys;
    try {
        auto manager = std::make_shared<UpdateManager>(QUrl(feed), settings_.ManagerOptions);
        if (!manager->IsInstalled())
            co_return UpdateSearch{UpdateSearchResult::NotInstalled, std::nullopt};
        // Called only once an installation is known to exist, so a caller shows no checking
        // message where no update is possible.
        if (onStart)
            onStart();

        const std::optional<UpdateInfo> offered = co_await CheckWithinLimitAsync(*manager);
        if (!offered)
            co_return UpdateSearch{UpdateSearchResult::UpToDate, std::nullopt};

        const std::optional<ConsoleUpdateManifest> manifest = co_await ReadManifestAsync(feed);
        // The exception is caught at the end of this method, so a refusal reaches the error sink
        // and gives Failed like a network error.
        if (!DescribesFullPackage(manifest, offered->TargetFullRelease, keys))
            throw Core::InvalidDataError(
                QStringLiteral("Version %1 refusée : manifeste signé absent, faux, ou qui ne "
                               "décrit pas ce paquet.")
                    .arg(offered->TargetFullRelease.Version)
                    .toStdString());

        const QList<OfferedDelta> deltas = Offered(*offered);
        // The empty case has to be tested first, since both delta checks return false when there
        // is nothing to check. The signature is verified before the list is compared with the
        // offer.
        if (deltas.isEmpty() || (ConsoleUpdate::HasValidDeltas(*manifest, keys) &&
                                 ConsoleUpdate::CoversDeltas(*manifest, deltas)))
            co_return UpdateSearch{UpdateSearchResult::Available,
                                   PendingUpdate{manager, std::make_shared<const UpdateInfo>(*offered)}};

        // The deltas are not vouched for: ask again, for the full package only.
        Updates::UpdateManagerOptions fullOnly = settings_.ManagerOptions;
        fullOnly.MaximumDeltasBeforeFallback = -1;
        // The options are given to the manager when it is built, so the second question needs a
        // second manager. The result carries this one, together with its own answer.
        auto second = std::make_shared<UpdateManager>(QUrl(feed), fullOnly);
        const std::optional<UpdateInfo> again = co_await CheckWithinLimitAsync(*second);
        // The feed may have changed between the two questions, so the new offer is measured
        // against the manifest again.
        if (again && DescribesFullPackage(manifest, again->TargetFullRelease, keys))
            co_return UpdateSearch{UpdateSearchResult::Available,
                                   PendingUpdate{second, std::make_shared<const UpdateInfo>(*again)}};
        co_return UpdateSearch{UpdateSearchResult::Failed, std::nullopt};
    } catch (...) {
        Report(errors, std::current_exception());
    }
    co_return UpdateSearch{UpdateSearchResult::Failed, std::nullopt};
}

QCoro::Task<bool> AppUpdate::InstallAsync(PendingUpdate update, std::function<void(QString)> progress,
                                          UpdateErrorSink errors, std::function<void()> close)
{
    // This check stands outside the try block: an incomplete PendingUpdate is a caller's error and
    // throws instead of returning false.
    if (!update.Manager || !update.Update)
        throw std::invalid_argument("PendingUpdate absent");
    const QString version = update.Version();
    auto say = [&](const QString& text) {
        if (progress)
            progress(text);
    };
    try {
        say(ShellTexts::UpdateDownloading(version));
        // Any byte received restarts the inactivity period; a download that stays silent is cancelled. The
        // text changes only with the whole percent.
        std::stop_source inactivity;
        // The timer is declared after the stop source its callback refers to, so it is destroyed
        // first when an exception leaves this block.
        auto& time = settings_.Time ? *settings_.Time : Core::TimeSource::System();
        const auto limit = settings_.InactivityLimit;
        std::unique_ptr<Core::TimerHandle> timer = time.StartTimer(limit, [&] { inactivity.request_stop(); });
        int shownPercent = -1;
        co_await update.Manager->DownloadUpdatesAsync(
            *update.Update,
            [&](int percent) {
                timer = time.StartTimer(limit, [&] { inactivity.request_stop(); });
                // Starting from -1 lets 0 percent be shown. Calls with 0, 0 and 1 restart the
                // timer three times but change the text twice.
                if (percent != shownPercent) {
                    shownPercent = percent;
                    say(ShellTexts::UpdateDownloadProgress(version, percent));
                }
            },
            inactivity.get_token());
        // The inactivity limit is for the download only; the timer must not fire while the update
        // is being applied.
        timer.reset();
        say(ShellTexts::UpdateInstalling(version));
        // With a close callback the update is arranged first and the program closed afterwards. If
        // arranging it throws, close is not called and the program keeps running.
        if (close) {
            update.Manager->WaitExitThenApplyUpdates(update.Update->TargetFullRelease, true);
            close();
        } else {
            update.Manager->ApplyUpdatesAndRestart(update.Update->TargetFullRelease);
        }
        co_return true;
    } catch (...) {
        Report(errors, std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> AppUpdate::TryInstallLatestAsync(std::function<void(QString)> progress,
                                                   UpdateErrorSink errors)
{
    const UpdateSearch search = co_await FindAsync(errors, [&] {
        if (progress)
            progress(ShellTexts::UpdateChecking());
    });
    // Leaves with false for no installation, no newer release and a failed search alike.
    // InstallAsync is then called without a close callback, so it takes the restart branch.
    if (search.Result != UpdateSearchResult::Available || !search.Update)
        co_return false;
    const bool started = co_await InstallAsync(*search.Update, progress, errors);
    co_return started;
}

} // namespace Tarnivex::App
