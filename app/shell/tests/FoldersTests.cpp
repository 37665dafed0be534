// The per-user data folder is private whichever writer makes it: the language choice, the error log, a
// saved session or an options page. Modes are read back; that another user really is kept out is checked
// by running the reader as the user nobody, since CI runs as root.
#include "app/options/AppearanceOptionsStore.h"
#include "app/shell/ErrorLog.h"
#include "app/shell/Program.h"
#include "localization/AppLanguage.h"
#include "localization/LanguagePreference.h"
#include "localization/PrivateFolders.h"
#include "server/storage/AesGcmDataProtector.h"
#include "server/storage/ProtectedTokenStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <system_error>

using namespace Kestova::Testing::App;
using Tarnivex::App::ErrorLog;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::LanguagePreference;
using Tarnivex::Server::AesGcmDataProtector;
using Tarnivex::Server::ProtectedTokenStore;
using Tarnivex::Server::StoredSession;

namespace {

int ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

ProtectedTokenStore SessionStore(const QString& path)
{
    std::array<std::uint8_t, 32> key{};
    key.fill(7);
    return ProtectedTokenStore(path, QStringLiteral("https://support.example.com"),
                               std::make_shared<const AesGcmDataProtector>(key));
}

StoredSession Session()
{
    return StoredSession(QStringLiteral("https://support.example.com"), QStringLiteral("rt-0123456789abcdef"),
                         QStringLiteral("tech@example.com"),
                         Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(1'767'225'600'000LL, 0));
}

TEST(PerUserFolder, EveryFirstWriterMakesItPrivate)
{
    if (IsUnprivilegedChild()) {
        // As nobody: none of the files may be opened.
        for (const QString& path : qEnvironmentVariable("KESTOVA_TEST_PRIVATE").split(u'\n')) {
            errno = 0;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            EXPECT_LT(fd, 0) << path.toStdString();
            EXPECT_EQ(errno, EACCES) << path.toStdString();
            if (fd >= 0)
                ::close(fd);
        }
        return;
    }
    const QString languageFile = QStringLiteral("language");
    const QString logFile = QStringLiteral("logs/errors.log");
    const std::pair<const char*, std::function<void(const QString& data)>> writers[] = {
        {"language",
         [&](const QString& data) {
             LanguagePreference::Write(data + u'/' + languageFile, &AppLanguage::French());
         }},
        {"error log",
         [&](const QString& data) { ErrorLog(data + u'/' + logFile).Write("interface", nullptr); }},
        {"session", [](const QString& data) { SessionStore(data + "/session.dat").Save(Session()); }},
        {"appearance options",
         [](const QString& data) {
             Tarnivex::App::AppearanceOptionsStore(data + "/appearance.json")
                 .Save(Tarnivex::Contracts::AppearanceOptions::Default());
         }},
    };
    // A wide umask shows the modes the writers ask for, not the ones the umask leaves.
    const mode_t umask = ::umask(0);
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        QTemporaryDir root;
        const QString data = OpenFolder(root) + "/Tarnivex";
        write(data);
        EXPECT_EQ(ModeOf(data), 0700);
        // The stay-signed-in session goes into the folder that the first writer made, and the rest follows.
        SessionStore(data + "/session.dat").Save(Session());
        LanguagePreference::Write(data + u'/' + languageFile, &AppLanguage::German());
        ErrorLog(data + u'/' + logFile).Write("interface", nullptr);
        EXPECT_EQ(ModeOf(data), 0700);
        EXPECT_EQ(ModeOf(data + "/logs"), 0700);
        EXPECT_EQ(ModeOf(data + "/session.dat"), 0600);
        EXPECT_EQ(ModeOf(data + u'/' + languageFile), 0600);
        EXPECT_EQ(ModeOf(data + u'/' + logFile), 0600);

        // Another user is kept out of all of it, even were the folder opened up later.
        ::chmod(QFile::encodeName(data).constData(), 0755);
        ::chmod(QFile::encodeName(data + "/logs").constData(), 0755);
        const QStringList paths{data + "/session.dat", data + u'/' + languageFile, data + u'/' + logFile};
        const ChildResult child = RunUnprivileged("PerUserFolder.EveryFirstWriterMakesItPrivate",
                                                  {"KESTOVA_TEST_PRIVATE=" + paths.join(u'\n')});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test.")) << child.output.toStdString();
    }
    ::umask(umask);
}

TEST(PerUserFolder, AWideFolderIsTightenedBeforeASecretGoesIn)
{
    if (IsUnprivilegedChild())
        GTEST_SKIP();
    QTemporaryDir root;
    const QString data = root.path() + "/Tarnivex";
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    // Files that are not secret leave the folder as it is.
    LanguagePreference::Write(data + "/language", &AppLanguage::French());
    EXPECT_EQ(ModeOf(data), 0755);
    SessionStore(data + "/session.dat").Save(Session());
    EXPECT_EQ(ModeOf(data), 0700);
    EXPECT_EQ(ModeOf(data + "/session.dat"), 0600);

    // A link in place of the folder is not tightened through.
    QTemporaryDir other;
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0755), 0);
    const QString link = root.path() + "/Linked";
    ASSERT_TRUE(QFile::link(other.path(), link));
    EXPECT_THROW(Tarnivex::Localization::TightenPrivateFolder(link), std::system_error);
    EXPECT_EQ(ModeOf(other.path()), 0755);
}

// Qt makes the cache folder with the umask's mode when it first writes there; the console makes it first.
TEST(PerUserFolder, TheCacheFolderIsPrivateNewOrWide)
{
    if (IsUnprivilegedChild())
        GTEST_SKIP();
    QTemporaryDir root;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + "/cache"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    ASSERT_TRUE(folder.startsWith(root.path() + "/cache/")) << folder.toStdString();
    const mode_t umask = ::umask(0);
    Tarnivex::App::Program::MakeCacheFolderPrivate();
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(root.path() + "/cache"), 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    Tarnivex::App::Program::MakeCacheFolderPrivate();
    EXPECT_EQ(ModeOf(folder), 0700);
    ::umask(umask);
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

// Run as nobody in a folder of root's that anyone may write: the secret is not written there.
TEST(PerUserFolder, ASecretStaysOutOfAnotherUsersFolder)
{
    if (!IsUnprivilegedChild()) {
        QTemporaryDir root;
        const QString shared = OpenFolder(root) + "/shared";
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs a folder of another user";
        const ChildResult child = RunUnprivileged("PerUserFolder.ASecretStaysOutOfAnotherUsersFolder",
                                                  {"KESTOVA_TEST_SHARED=" + shared});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test.")) << child.output.toStdString();
        EXPECT_EQ(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList());
        EXPECT_EQ(ModeOf(shared), 0777);
        return;
    }
    const QString shared = qEnvironmentVariable("KESTOVA_TEST_SHARED");
    try {
        SessionStore(shared + "/session.dat").Save(Session());
        ADD_FAILURE() << "the session was written";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EPERM);
    }
}

} // namespace
