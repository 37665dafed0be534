#include "app/shell/SingleInstance.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

using Tarnivex::App::SingleInstance;
using namespace Kestova::Testing::App;
using namespace std::chrono_literals;
using Kestova::Testing::WaitUntil;

namespace {

SingleInstance::Settings In(const QString& folder)
{
    SingleInstance::Settings settings;
    settings.lockFile = folder + "/Local_Tarnivex.App.lock";
    settings.socketPath = folder + "/Tarnivex.App.tech1";
    settings.readLimit = 200ms;
    return settings;
}

// A client that sends the given bytes (none: connects and stays silent) and hangs up.
int Connect(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Send(const QString& path, const QByteArray& bytes)
{
    const int fd = Connect(path);
    ASSERT_GE(fd, 0);
    if (!bytes.isEmpty()) {
        ASSERT_EQ(::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL),
                  bytes.size());
    }
    ::close(fd);
}

} // namespace

TEST(SingleInstance, NamesOnDiskAndOnThePipe)
{
    EXPECT_EQ(SingleInstance::Sanitize("Local\\Tarnivex.App"), "Local_Tarnivex.App");
    EXPECT_EQ(SingleInstance::Sanitize("a b/é-_.9"), "a_b__-_.9");
    QTemporaryDir runtime;
    EXPECT_EQ(SingleInstance::LockFilePath("Local\\Tarnivex.App", runtime.path(), "/tmp", "tech1"),
              runtime.path() + "/Local_Tarnivex.App.lock");
    EXPECT_EQ(SingleInstance::LockFilePath("Local\\Tarnivex.App", "", "/tmp", "tech1"),
              "/tmp/Local_Tarnivex.App.tech1.lock");
    EXPECT_EQ(SingleInstance::LockFilePath("Local\\Tarnivex.App", "/no/such/folder", "/tmp", "te ch"),
              "/tmp/Local_Tarnivex.App.te_ch.lock");
    EXPECT_TRUE(SingleInstance::DefaultPipeName().startsWith("Tarnivex.App."));
}

TEST(SingleInstance, SecondAcquireSignalsTheFirstAndGetsNothing)
{
    QTemporaryDir dir;
    const auto settings = In(dir.path());
    auto first = SingleInstance::TryAcquire(settings);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->OwnsLock());
    std::atomic<int> activations = 0;
    first->StartListening([&] { ++activations; });
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(settings.socketPath); }));

    EXPECT_FALSE(SingleInstance::TryAcquire(settings));
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));

    first->Dispose();
    first->Dispose();
    EXPECT_TRUE(SingleInstance::TryAcquire(settings)) << "the lock is released on dispose";
}

TEST(SingleInstance, LockLeftByADeadProcessIsReused)
{
    QTemporaryDir dir;
    const auto settings = In(dir.path());
    const pid_t test = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        Kestova::Testing::DieWithTestFromChild(test);
        const int fd = ::open(QFile::encodeName(settings.lockFile).constData(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        ::_exit(0); // dies holding the lock, as a crash would
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(QFile::exists(settings.lockFile));
    auto instance = SingleInstance::TryAcquire(settings);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->OwnsLock());
}

TEST(SingleInstance, LockFileThatCannotBeOpenedRunsUnlocked)
{
    // A missing folder (or a full disk) is not another instance: the console runs, without the lock.
    QTemporaryDir dir;
    auto settings = In(dir.path());
    settings.lockFile = dir.path() + "/missing/Local_Tarnivex.App.lock";
    const TraceCapture capture;
    auto instance = SingleInstance::TryAcquire(settings);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->OwnsLock());
    ASSERT_EQ(TraceCapture::Lines().size(), 1);
    EXPECT_TRUE(TraceCapture::Lines()[0].startsWith("Verrou d'instance unique indisponible : "));
}

TEST(SingleInstance, OnlyTheExactMessageActivates)
{
    QTemporaryDir dir;
    const auto settings = In(dir.path());
    auto instance = SingleInstance::TryAcquire(settings);
    ASSERT_TRUE(instance);
    std::atomic<int> activations = 0;
    instance->StartListening([&] { ++activations; });
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(settings.socketPath); }));

    struct Case {
        QByteArray bytes;
        int expected;
    };
    const Case cases[] = {
        {"activat", 0},   // 7 bytes and hang up
        {"", 0},          // connects and says nothing: dropped after the read limit
        {"ACTIVATE", 0},  // 8 other bytes
        {"activate!", 1}, // 9 bytes: only the first 8 are read
        {"activate", 1},
    };
    int expected = 0;
    for (const Case& c : cases) {
        Send(settings.socketPath, c.bytes);
        expected += c.expected;
        // A following exact message proves the listener went on to serve the next client.
        Send(settings.socketPath, "activate");
        ++expected;
        EXPECT_TRUE(WaitUntil([&] { return activations == expected; })) << c.bytes.toStdString();
    }
    // A client that stays connected and silent does not block the ones after it for more than the limit.
    const int silent = Connect(settings.socketPath);
    Send(settings.socketPath, "activate");
    EXPECT_TRUE(WaitUntil([&] { return activations == expected + 1; }));
    ::close(silent);
}

TEST(SingleInstance, ListenerIgnoresPeersOfAnotherUser)
{
    if (!IsUnprivilegedChild()) {
        // The listener runs as nobody; this process (root, or another user) knocks with the exact message.
        QTemporaryDir dir;
        const QString folder = dir.path();
        ::chmod(QFile::encodeName(folder).constData(), 01777); // the listener's user makes its socket here
        Kestova::Testing::TestProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTOVA_UNPRIVILEGED_CHILD", "1");
        env.insert("KESTOVA_TEST_FOLDER", folder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the listener as another user";
        child.start("setpriv", Kestova::Testing::AsNobody(
                                   QFile::symLinkTarget("/proc/self/exe"),
                                   {"--gtest_filter=SingleInstance.ListenerIgnoresPeersOfAnotherUser"}));
        const QString socket = folder + "/Tarnivex.App.tech1";
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(folder + "/listening"); }, 10s));
        // The listener may hang up on a peer of another user before the message is in: the send's result
        // does not matter, only that nothing is activated.
        const int fd = Connect(socket);
        ASSERT_GE(fd, 0);
        [[maybe_unused]] const auto sentBytes = ::send(fd, "activate", 8, MSG_NOSIGNAL);
        ::close(fd);
        QFile sent(folder + "/sent");
        ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
        sent.close();
        ASSERT_TRUE(child.waitForFinished(15000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return;
    }
    const QString folder = qEnvironmentVariable("KESTOVA_TEST_FOLDER");
    auto settings = In(folder);
    auto instance = SingleInstance::TryAcquire(settings);
    ASSERT_TRUE(instance);
    std::atomic<int> activations = 0;
    instance->StartListening([&] { ++activations; });
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(settings.socketPath); }));
    // Let the other user in at the file level, so that only the peer check stands in its way.
    ::chmod(QFile::encodeName(settings.socketPath).constData(), 0777);
    QFile ready(folder + "/listening");
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(folder + "/sent"); }, 10s));
    SingleInstance::SignalExistingInstance(settings); // this user's own knock is served after the other's
    ASSERT_TRUE(WaitUntil([&] { return activations >= 1; }));
    EXPECT_EQ(activations, 1);
}
