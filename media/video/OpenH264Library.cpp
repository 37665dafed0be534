/*
 * Finds an OpenH264 library, binds its encoder functions once and shares them with the whole
 * process. EnsureLoaded tries the cached copy first, if its digest matches, then the system names,
 * and records the functions, version and origin of the first candidate that has both encoder
 * functions. The accessors return copies of that state under one lock and load nothing themselves.
 * When nothing binds, the exception carries the last download failure, if there is one.
 */
#include "media/video/OpenH264Library.h"

#include "core/Errors.h"
#include "localization/MediaTexts.h"
#include "media/video/OpenH264Download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <QScopeGuard>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace Tarnivex::Media::Video {
namespace {

using VersionFunction = void (*)(OpenH264Library::Version*);

// Create doubles as the mark that a library is bound. Names, CacheFolder and LibraryDigest replace
// the defaults when set.
struct State {
    std::mutex Lock;
    OpenH264Library::CreateEncoder Create = nullptr;
    OpenH264Library::DestroyEncoderFunction Destroy = nullptr;
    bool NewLayout = false;
    OpenH264Library::Version Version;
    QString From;
    std::optional<std::vector<QString>> Names;
    QString CacheFolder;
    QString LibraryDigest;
};

State& Shared()
{
    static State state;
    return state;
}

// A copy of one member of the shared state, read under its lock.
template <class T> T Read(T State::*member)
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    // The copy is made before the lock ends. The mutex is not recursive, so Read must not be
    // called while holding it.
    return state.*member;
}

QString TrimmedSlashes(QString path)
{
    // "/tmp//" becomes "/tmp", and "/" becomes empty, so that appending "/kestova" never doubles
    // the slash.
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
    // Tried in this order, higher version numbers first. They are bare names, so dlopen looks them
    // up in the system's library paths.
    static const std::vector<QString> names{
        QStringLiteral("libopenh264.so.8"), QStringLiteral("libopenh264.so.7"),
        QStringLiteral("libopenh264.so.6"), QStringLiteral("libopenh264.so")};
    return names;
}

QString OpenH264Library::CacheDirectoryOfUser()
{
    const QString chosen = Read(&State::CacheFolder);
    // Null means that no folder was chosen, which is why isNull is tested and not isEmpty.
    return chosen.isNull() ? CacheDirectory(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath())
                           : chosen;
}

QString OpenH264Library::ExpectedLibraryDigest()
{
    const QString chosen = Read(&State::LibraryDigest);
    return chosen.isNull() ? OpenH264Download::ShippedSource().LibrarySha256 : chosen;
}

void OpenH264Library::SetExpectedLibraryDigest(const QString& digest)
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    state.LibraryDigest = digest;
}

namespace {

// The descriptor of the cached library when its digest matches, else -1. Loading through this descriptor
// loads the very bytes that were verified, whatever happens to the path afterwards.
int OpenVerified(const QString& path, const QString& expected)
{
    // Without a known digest nothing in the cache can be trusted.
    if (expected.size() != 64)
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    QFile file;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // DontCloseHandle leaves the descriptor open when file goes out of scope, as the caller still
    // needs it. Hashing moves its read position, which does not matter: opening /proc/self/fd
    // starts a new one.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !hash.addData(&file) ||
        QString::fromLatin1(hash.result().toHex()) != expected) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString CachedPath(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(OpenH264Library::CachedName);
}

} // namespace

QString OpenH264Library::VerifiedCiscoLibrary(const QString& folder)
{
    const QString path = CachedPath(folder);
    const int fd = OpenVerified(path, ExpectedLibraryDigest());
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

void OpenH264Library::EnsureLoaded()
{
    auto& state = Shared();
    std::unique_lock lock(state.Lock);
    if (state.Create != nullptr)
        return;
    const std::vector<QString> names = state.Names ? *state.Names : CandidateNames();
    // Released because CacheDirectoryOfUser and ExpectedLibraryDigest take the same lock and would
    // block for ever; hashing the file also need not hold up other threads.
    lock.unlock();
    // (what to load, what it is called): the cached copy is loaded through its verified descriptor.
    std::vector<std::pair<QString, QString>> candidates;
    const QString cached = CachedPath(CacheDirectoryOfUser());
    const int cachedFd = OpenVerified(cached, ExpectedLibraryDigest());
    // The descriptor must stay open until dlopen has gone through its /proc path; once loaded, the
    // mapping no longer needs it.
    const auto closeCached = qScopeGuard([cachedFd] {
        if (cachedFd >= 0)
            ::close(cachedFd);
    });
    if (cachedFd >= 0)
        candidates.emplace_back(QStringLiteral("/proc/self/fd/%1").arg(cachedFd), cached);
    for (const auto& name : names)
        candidates.emplace_back(name, name);
    lock.lock();
    // Another thread may have bound a library while the lock was free; its choice stands.
    if (state.Create != nullptr)
        return;
    for (const auto& [file, candidate] : candidates) {
        void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        auto create = reinterpret_cast<CreateEncoder>(dlsym(handle, "WelsCreateSVCEncoder"));
        auto destroy = reinterpret_cast<DestroyEncoderFunction>(dlsym(handle, "WelsDestroySVCEncoder"));
        if (create == nullptr || destroy == nullptr)
            continue;
        Version version;
        if (auto versionOf = reinterpret_cast<VersionFunction>(dlsym(handle, "WelsGetCodecVersionEx")))
            versionOf(&version);
        // Decides the record size the encoder reads by: 2.5 gives the old layout, 2.6 and 3.0 the
        // new one.
        state.NewLayout = version.Major > 2 || (version.Major == 2 && version.Minor >= 6);
        state.Version = version;
        state.Destroy = destroy;
        state.From = candidate;
        state.Create = create;
        return;
    }
    // LastFailure takes the download's own lock; releasing ours first keeps the two from being
    // held together.
    lock.unlock();
    const QString failure = OpenH264Download::LastFailure();
    throw Core::NotSupportedError((failure.isNull()
                                       ? Localization::MediaTexts::OpenH264Missing()
                                       : Localization::MediaTexts::OpenH264NotDownloaded(failure))
                                      .toStdString());
}

bool OpenH264Library::TryEnsureLoaded()
{
    try {
        EnsureLoaded();
        return true;
    } catch (const Core::NotSupportedError&) {
        return false;
    }
}

OpenH264Library::CreateEncoder OpenH264Library::Create()
{
    // Null until EnsureLoaded has succeeded, so callers load first, as the encoder's constructor
    // does.
    return Read(&State::Create);
}

bool OpenH264Library::NewLayout()
{
    return Read(&State::NewLayout);
}

OpenH264Library::Version OpenH264Library::LoadedVersion()
{
    return Read(&State::Version);
}

QString OpenH264Library::LoadedFrom()
{
    return Read(&State::From);
}

void OpenH264Library::DestroyEncoder(void* encoder)
{
    // Makes sure Destroy is set before it is called. An encoder must go back to the library that
    // created it, so ResetForTest must not be called while one is alive.
    EnsureLoaded();
    Read (&State::Destroy)(encoder);
}

void OpenH264Library::SetCandidatesForTest(std::vector<QString> names, QString cacheFolder)
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    // Takes effect at the next load only; with a library already bound, ResetForTest has to be
    // called as well.
    state.Names = std::move(names);
    state.CacheFolder = std::move(cacheFolder);
}

void OpenH264Library::ResetForTest()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    // Forgets the binding, so the next EnsureLoaded searches again, but keeps the chosen names,
    // folder and digest.
    state.Create = nullptr;
    state.Destroy = nullptr;
    state.NewLayout = false;
    state.Version = {};
    state.From.clear();
}

} // namespace Tarnivex::Media::Video
