/*
 * Finds the OpenH264 shared library at run time and keeps its entry points, version and origin in
 * one process-wide state behind a mutex. EnsureLoaded tries the cached copy first, if its SHA-256
 * matches the expected digest, then the candidate names in order, and throws when none can be
 * used. The getters only read that state, so EnsureLoaded or TryEnsureLoaded must have succeeded
 * before Create gives a non-null pointer.
 */
#include "media/OpenH264Library.h"

#include "localization/MediaTexts.h"
#include "media/MediaErrors.h"
#include "media/OpenH264Download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

namespace Tarnivex::Media::Video {
namespace {

using VersionFunction = void (*)(OpenH264Library::Version*);

struct State {
    std::mutex Lock;
    OpenH264Library::CreateEncoder Create = nullptr;
    OpenH264Library::DestroyEncoderFunction Destroy = nullptr;
    // Derived from the version at load time: true from 2.6 on.
    bool NewLayout = false;
    OpenH264Library::Version Version;
    QString From;
    // Unset means CandidateNames is used; a set but empty list leaves only the cached copy to try.
    std::optional<std::vector<QString>> Names;
    QString CacheFolder;
    QString LibraryDigest;
};

State& Shared()
{
    static State state;
    return state;
}

QString TrimmedSlashes(QString path)
{
    // Repeated slashes go too, so "/a//" becomes "/a" and the suffix appended by the caller never
    // follows a double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString CacheDirectory(const QString& xdgCacheHome, const QString& home)
{
    if (!xdgCacheHome.isEmpty())
        return TrimmedSlashes(xdgCacheHome) + QStringLiteral("/kestova");
    if (home.isNull())
        throw std::invalid_argument("home");
    return TrimmedSlashes(home) + QStringLiteral("/.cache/kestova");
}

const std::vector<QString>& OpenH264Library::CandidateNames()
{
    static const std::vector<QString> names{
        QStringLiteral("libopenh264.so.8"), QStringLiteral("libopenh264.so.7"),
        QStringLiteral("libopenh264.so.6"), QStringLiteral("libopenh264.so")};
    return names;
}

QString OpenH264Library::CacheDirectoryOfUser()
{
    {
        auto& state = Shared();
        std::lock_guard lock(state.Lock);
        // A null folder means no override was set.
        if (!state.CacheFolder.isNull())
            return state.CacheFolder;
    }
    return CacheDirectory(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath());
}

QString OpenH264Library::ExpectedLibraryDigest()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.LibraryDigest.isNull() ? OpenH264Download::ShippedSource().LibrarySha256
                                        : state.LibraryDigest;
}

void OpenH264Library::SetExpectedLibraryDigest(const QString& digest)
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    state.LibraryDigest = digest;
}

QString OpenH264Library::VerifiedCiscoLibrary(const QString& folder)
{
    // Takes and releases the state's mutex, which is not recursive, so this method must not be
    // called with that lock held.
    const QString expected = ExpectedLibraryDigest();
    // Without a known digest nothing in the cache can be trusted.
    if (expected.size() != 64)
        return {};
    const QString path = folder + QLatin1Char('/') + QLatin1String(CachedName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    // toHex gives lowercase digits and the comparison is case-sensitive, so an expected digest in
    // uppercase never matches.
    return QString::fromLatin1(hash.result().toHex()) == expected ? path : QString();
}

void OpenH264Library::EnsureLoaded()
{
    auto& state = Shared();
    std::unique_lock lock(state.Lock);
    // A non-null Create is the mark that a library is loaded; later calls stop here.
    if (state.Create != nullptr)
        return;
    const QString cacheFolder = state.CacheFolder;
    const std::vector<QString> names = state.Names ? *state.Names : CandidateNames();
    // The lock is released because VerifiedCiscoLibrary locks the same mutex through
    // ExpectedLibraryDigest, and hashing a file would hold up the getters.
    lock.unlock();
    std::vector<QString> candidates;
    const QString cached = VerifiedCiscoLibrary(
        cacheFolder.isNull() ? CacheDirectory(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath())
                             : cacheFolder);
    if (!cached.isNull())
        candidates.push_back(cached);
    candidates.insert(candidates.end(), names.begin(), names.end());
    lock.lock();
    // Another thread may have finished loading while the lock was free; its result is kept.
    if (state.Create != nullptr)
        return;
    for (const auto& candidate : candidates) {
        void* handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        auto create = reinterpret_cast<CreateEncoder>(dlsym(handle, "WelsCreateSVCEncoder"));
        auto destroy = reinterpret_cast<DestroyEncoderFunction>(dlsym(handle, "WelsDestroySVCEncoder"));
        // Both entry points are required, since an encoder that could be created but not destroyed
        // is of no use.
        if (create == nullptr || destroy == nullptr)
            continue;
        Version version;
        if (auto versionOf = reinterpret_cast<VersionFunction>(dlsym(handle, "WelsGetCodecVersionEx")))
            versionOf(&version);
        // Version 2.5 gives false, 2.6 and 3.0 give true. Without the version function, the
        // default-constructed Version decides.
        state.NewLayout = version.Major > 2 || (version.Major == 2 && version.Minor >= 6);
        state.Version = version;
        state.Destroy = destroy;
        state.From = candidate;
        state.Create = create;
        return;
    }
    // The failure text is fetched without the lock, as nothing more is read from the state.
    lock.unlock();
    const QString failure = OpenH264Download::LastFailure();
    throw NotSupportedError((failure.isNull() ? Localization::MediaTexts::OpenH264Missing()
                                              : Localization::MediaTexts::OpenH264NotDownloaded(failure))
                                .toStdString());
}

bool OpenH264Library::TryEnsureLoaded()
{
    try {
        EnsureLoaded();
        return true;
    } catch (const NotSupportedError&) {
        // Only the missing library turns into false; any other exception still reaches the caller.
        return false;
    }
}

OpenH264Library::CreateEncoder OpenH264Library::Create()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.Create;
}

bool OpenH264Library::NewLayout()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.NewLayout;
}

OpenH264Library::Version OpenH264Library::LoadedVersion()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.Version;
}

QString OpenH264Library::LoadedFrom()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.From;
}

void OpenH264Library::DestroyEncoder(void* encoder)
{
    EnsureLoaded();
    DestroyEncoderFunction destroy;
    {
        auto& state = Shared();
        std::lock_guard lock(state.Lock);
        // The pointer is copied under the lock and called after it, so destroying an encoder does
        // not block other users of the state.
        destroy = state.Destroy;
    }
    destroy(encoder);
}

void OpenH264Library::SetCandidatesForTest(std::vector<QString> names, QString cacheFolder)
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    // Takes effect at the next real load only: while Create is set, EnsureLoaded returns before
    // reading these.
    state.Names = std::move(names);
    state.CacheFolder = std::move(cacheFolder);
}

void OpenH264Library::ResetForTest()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    // Clearing Create makes EnsureLoaded search again. The overrides for names, folder and digest
    // stay as they were.
    state.Create = nullptr;
    state.Destroy = nullptr;
    state.NewLayout = false;
    state.Version = {};
    state.From.clear();
}

} // namespace Tarnivex::Media::Video
