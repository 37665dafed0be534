/*
 * Decides whether this process is the user's first console and lets a later start wake the first
 * one. TryAcquire takes a non-blocking lock on a file: the winner gets an object holding the
 * descriptor, and a loser sends the activation message over a Unix socket and gets null. The
 * winner calls StartListening to receive such messages on a separate thread. Dispose ends that
 * thread and then closes the descriptor, which frees the lock.
 */
#include "app/shell/SingleInstance.h"

#include "app/shell/ActivationListener.h"
#include "app/shell/UniqueFd.h"
#include "core/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Tarnivex::App {
namespace {

// Uses the effective user, as the ownership checks below do, and falls back to the numeric id when
// the account has no entry.
QString UserName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

QString RuntimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QString();
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WaitWritable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out again on each pass, so interrupted polls cannot stretch the
        // wait past the deadline. Less than one millisecond rounds down to 0 and counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wanted{fd, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        // An error or hang-up also wakes poll, so only POLLOUT counts as success.
        if (ready > 0)
            return (wanted.revents & POLLOUT) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

SingleInstance::Settings SingleInstance::Settings::For(const QString& name, const QString& pipeName)
{
    const QString runtime = RuntimeFolder();
    Settings settings;
    settings.lockFile = LockFilePath(name, runtime, QDir::tempPath(), UserName());
    // The socket name carries no user name of its own in the temporary folder; DefaultPipeName
    // already includes it. Sanitising that name a second time changes nothing.
    settings.socketPath = (runtime.isEmpty() ? QDir::tempPath() : runtime) + u'/' + Sanitize(pipeName);
    return settings;
}

QString SingleInstance::Sanitize(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Slashes and backslashes are replaced too, so the result stays a single path component:
        // "Local\Tarnivex.App" becomes "Local_Tarnivex.App". Letters outside ASCII also turn into
        // underscores.
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          u == u'-' || u == u'.' || u == u'_';
        result += kept ? c : QChar(u'_');
    }
    return result;
}

QString SingleInstance::DefaultPipeName()
{
    return QStringLiteral("Tarnivex.App.") + Sanitize(UserName());
}

QString SingleInstance::LockFilePath(const QString& name, const QString& runtimeDir, const QString& tempDir,
                                     const QString& user)
{
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir + u'/' + Sanitize(name) + QStringLiteral(".lock");
    // The temporary folder is shared between users, so the user name keeps their locks apart, as
    // in "Local_Tarnivex.App.user1.lock".
    return tempDir + u'/' + Sanitize(name) + u'.' + Sanitize(user) + QStringLiteral(".lock");
}

std::unique_ptr<SingleInstance> SingleInstance::TryAcquire(const QString& name, const QString& pipeName)
{
    return TryAcquire(Settings::For(name, pipeName));
}

std::unique_ptr<SingleInstance> SingleInstance::TryAcquire(const Settings& settings)
{
    const QByteArray path = QFile::encodeName(settings.lockFile);
    // O_NOFOLLOW and the owner check keep a file planted by another user (the fallback lives in the
    // shared temporary folder) from deciding whether this console starts.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Core::Trace(QStringLiteral("Verrou d'instance unique indisponible : ") + ErrnoText(errno));
        // A descriptor of -1 stands for an instance without the lock; OwnsLock then returns false.
        return std::unique_ptr<SingleInstance>(new SingleInstance(settings, -1));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        Core::Trace(QStringLiteral("Verrou d'instance unique indisponible : ") + ErrnoText(EACCES));
        return std::unique_ptr<SingleInstance>(new SingleInstance(settings, -1));
    }
    // The lock belongs to the open descriptor and ends with it, even after a crash, so a lock file
    // left on disk does not block the next start. O_CLOEXEC keeps programs started by the console
    // from inheriting it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may overwrite errno before it is tested.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            SignalExistingInstance(settings);
            return nullptr;
        }
        // Only a lock held by a live process means another console: anything else (no locks on this
        // file system, no memory) lets this one run without the guarantee.
        Core::Trace(QStringLiteral("Verrou d'instance unique indisponible : ") + ErrnoText(error));
        return std::unique_ptr<SingleInstance>(new SingleInstance(settings, -1));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(settings, fd));
}

void SingleInstance::SignalExistingInstance(const Settings& settings)
{
    // One deadline covers connecting and sending together, so a stuck first console cannot hold up
    // this start for longer than the limit.
    const auto deadline = std::chrono::steady_clock::now() + settings.connectLimit;
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const QByteArray path = QFile::encodeName(settings.socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed structure supplies. A
    // longer one is given up rather than cut, since a cut path would name another socket.
    if (socket.get() < 0 || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return;
        if (!WaitWritable(socket.get(), deadline))
            return;
        // A socket also becomes writable when the connection fails; SO_ERROR tells the two
        // outcomes apart.
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return;
    }
    // Only an endpoint of this user's own process gets the message.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        return;
    qsizetype sent = 0;
    while (sent < ActivationLength) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A short send continues from the bytes already sent.
        const ssize_t n = ::send(socket.get(), ActivationMessage + sent,
                                 static_cast<size_t>(ActivationLength - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && WaitWritable(socket.get(), deadline))
            continue;
        return;
    }
}

// Takes over the descriptor, which Dispose closes.
SingleInstance::SingleInstance(Settings settings, int lockFd)
    : settings_(std::move(settings)), lockFd_(lockFd)
{
}

SingleInstance::~SingleInstance()
{
    Dispose();
}

void SingleInstance::StartListening(std::function<void()> onActivate)
{
    if (!onActivate)
        throw std::invalid_argument("onActivate");
    // A second call is ignored and its action dropped. The disposed flag is needed as well,
    // because Dispose empties listener_ and a later call would otherwise start a new thread.
    if (listener_ || disposed_.load())
        return;
    listener_ = std::make_unique<ActivationListener>(settings_.socketPath, settings_.readLimit,
                                                     std::move(onActivate));
    listener_->start();
}

void SingleInstance::Dispose()
{
    // The atomic exchange lets one caller through, so the destructor may follow an explicit
    // Dispose.
    if (disposed_.exchange(true))
        return;
    // The listener is stopped before the lock is released, so that the next console to take the
    // lock does not normally overlap with this one's listener.
    if (listener_) {
        listener_->requestInterruption();
        listener_->quit();
        // Destroying a QThread that is still running aborts the process, so after the wait, one
        // second by default, the object is deliberately leaked. The reset below then has nothing
        // to delete.
        if (!listener_->wait(static_cast<unsigned long>(settings_.stopWait.count())))
            (void)listener_.release(); // still stuck after the wait: leave it rather than block the exit
        listener_.reset();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

} // namespace Tarnivex::App
