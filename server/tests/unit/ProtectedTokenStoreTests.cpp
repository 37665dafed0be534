/*
 * Tests the store that keeps one signed-in session in a protected file. Save writes it, a new
 * store object loads it again, and a file that can be read but not used is deleted on load, while
 * one that cannot be read stays. Plant bypasses Save to put hand-made contents under valid
 * protection, which separates refusals of the protection from refusals of the JSON inside. The
 * last tests cover the file name chosen for each server.
 */
#include "ProtectedFiles.h"
#include "server/storage/ProtectedTokenStore.h"

#include "contracts/AppJsonContext.h"
#include "contracts/StoreFiles.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using Kestova::Testing::Server::TestProtector;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Server::ProtectedTokenStore;
using Tarnivex::Server::StoredSession;

namespace {

const QString Origin = QStringLiteral("https://support.example.com");

// The span does not own its bytes: the array passed in must outlive each use of the result. A
// temporary is fine within a single call expression, as in Plant.
std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

// A failed ASSERT leaves just this helper; the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class ProtectedTokenStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root_;
    const QString path_ = root_.filePath(QStringLiteral("Tarnivex/session.dat"));
    // The instant is 2026-01-01 00:00 UTC with an offset of 120 minutes, so the local time reads
    // 02:00. The non-zero offset shows whether it survives the file.
    const StoredSession session_{Origin, QStringLiteral("rt-0123456789abcdef"),
                                 QStringLiteral("tech@example.com"),
                                 DateTimeOffset::FromUnixMilliseconds(1'767'225'600'000LL, 120)};

    ProtectedTokenStore Store(std::uint8_t seed = 7) const
    {
        // The seed selects the key. Plant uses the protector's default seed, which has to give the
        // same key as 7 here, or the reference file in UnusableFilesAreDeletedOnLoad would not
        // load.
        return ProtectedTokenStore(path_, Origin, TestProtector(seed));
    }

    // Writes a session file the way the store would, with the given JSON and purpose label.
    void Plant(const QByteArray& json, const QByteArray& label = "Kestova.Console.Session.v01") const
    {
        // Save is not involved here, so the folder has to be made by hand.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        WriteFile(path_, TestProtector()->Protect(Span(json), Span(label)));
    }
};

TEST_F(ProtectedTokenStoreTest, SavedSessionSurvivesANewStoreInstance)
{
    Store().Save(session_);
    const auto loaded = Store().Load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, session_);
    EXPECT_EQ(loaded->SavedAt.OffsetMinutes(), 120);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The listing holds nothing else, so the temporary file of the save is gone.
    EXPECT_EQ(QDir(QFileInfo(path_).absolutePath()).entryList(QDir::Files), QStringList{"session.dat"});

    // Nothing of the session stands in the clear on the disk.
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("rt-0123456789abcdef"));
    EXPECT_FALSE(bytes.contains("tech@example.com"));

    // A file protected under another key does not open and is dropped.
    EXPECT_FALSE(Store(8).Load().has_value());
    EXPECT_FALSE(QFile::exists(path_));
}

TEST_F(ProtectedTokenStoreTest, UnusableFilesAreDeletedOnLoad)
{
    const QString token(512, QLatin1Char('x'));
    // A null email leaves the property out altogether. Values are pasted in without JSON escaping,
    // so they must not contain quotes or backslashes.
    auto json = [](const QString& origin, const QString& token, const char* email, int version = 1) {
        QByteArray text = "{\"version\":" + QByteArray::number(version) + ",\"origin\":\"" + origin.toUtf8() +
                          "\",\"refreshToken\":\"" + token.toUtf8() + "\"";
        if (email) {
            text += ",\"email\":\"" + QByteArray(email) + "\"";
        }
        return text + ",\"savedAt\":\"2026-01-01T00:00:00+00:00\"}";
    };
    // The well-formed reference loads (512 characters is the longest token).
    Plant(json(Origin, token, "a@b.c"));
    // This has to pass first: each JSON case below changes one thing about this text or replaces
    // it whole, so a refusal there can be put down to that change.
    ASSERT_TRUE(Store().Load().has_value());

    struct Case {
        const char* what;
        QByteArray file;
    };
    // These files fail before any JSON is looked at: filler bytes, a valid file with its first
    // byte changed, and a valid file protected under a different purpose label.
    const std::vector<Case> cases = {
        {"28 bytes", QByteArray(28, '\x01')},
        {"version byte 2",
         [&] {
             QByteArray b = TestProtector()->Protect(Span(json(Origin, token, "a@b.c")),
                                                     Span("Kestova.Console.Session.v01"));
             b[0] = 2;
             return b;
         }()},
        {"other purpose",
         TestProtector()->Protect(Span(json(Origin, token, "a@b.c")), Span("Kestova.Console.ChatHist.v1"))},
    };
    for (const Case& c : cases) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        WriteFile(path_, c.file);
        EXPECT_FALSE(Store().Load().has_value()) << c.what;
        EXPECT_FALSE(QFile::exists(path_)) << c.what;
    }

    // These are protected correctly and do open, so the refusal comes from the contents. The
    // 513-character token is one past the longest allowed.
    const std::vector<std::pair<const char*, QByteArray>> plaintexts = {
        {"not JSON", "{not json"},
        {"JSON null", "null"},
        {"other origin", json(QStringLiteral("https://other.example.com"), token, "a@b.c")},
        {"no e-mail", json(Origin, token, nullptr)},
        {"token with a space", json(Origin, QStringLiteral("ab cd"), "a@b.c")},
        {"token of 513", json(Origin, token + QLatin1Char('x'), "a@b.c")},
        {"empty token", json(Origin, QString(), "a@b.c")},
        {"version 2", json(Origin, token, "a@b.c", 2)},
    };
    for (const auto& [what, plain] : plaintexts) {
        // The previous round's Load deleted the file, so each case plants its own.
        Plant(plain);
        EXPECT_FALSE(Store().Load().has_value()) << what;
        EXPECT_FALSE(QFile::exists(path_)) << what;
    }
}

TEST_F(ProtectedTokenStoreTest, MissingOrUnreadableFileGivesNoSessionAndStays)
{
    // At this point not even the folder exists.
    EXPECT_FALSE(Store().Load().has_value());
    // A folder where the file should be cannot be read: it is not the store's to delete.
    ASSERT_TRUE(QDir().mkpath(path_));
    EXPECT_FALSE(Store().Load().has_value());
    EXPECT_TRUE(QFileInfo(path_).isDir());
}

// A file this user may not read is not the store's to delete, even where it could delete it. As root,
// the check runs in a child of this program under an unprivileged user.
TEST_F(ProtectedTokenStoreTest, AFileThatMayNotBeReadIsLeftInPlace)
{
    // The child started further down enters here. Its own fixture has another temporary folder, so
    // the path of the parent's file comes in through the environment. It only tries to load;
    // whether the file is still there is checked by the parent.
    if (const QByteArray path = qgetenv("KESTOVA_UNREADABLE_SESSION"); !path.isEmpty()) {
        EXPECT_FALSE(
            ProtectedTokenStore(QString::fromLocal8Bit(path), Origin, TestProtector()).Load().has_value());
        return;
    }
    // Anyone may delete in the folder; only the owner may read the file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
    // QTemporaryDir makes its folder 0700, which another user could not even pass through to reach
    // the file.
    ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
    Store().Save(session_);
    // Saving tightened the folder; it is opened up again after the secret went in.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), 0777), 0);
    // Mode 0 is enough to stop an ordinary owner from reading. Root reads regardless of the mode
    // bits, so that branch needs a different user; there the file keeps the 0600 that Save gave
    // it, which shuts the other user out.
    if (::getuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0), 0);
        EXPECT_FALSE(Store().Load().has_value());
    } else {
        Kestova::Testing::TestProcess child;
        // Starting from the current environment keeps all other variables for the child.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTOVA_UNREADABLE_SESSION"), path_);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("setpriv"),
                    Kestova::Testing::AsNobody(
                        QCoreApplication::applicationFilePath(),
                        {QStringLiteral(
                            "--gtest_filter=ProtectedTokenStoreTest.AFileThatMayNotBeReadIsLeftInPlace")}));
        ASSERT_TRUE(child.waitForFinished(30000));
        // Both streams are joined so that a failure inside the child shows up in the parent's
        // message.
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: a filter that matches no test also ends with 0. This
        // line proves that one test really ran and passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    }
    // With the folder at 0777 a delete would have succeeded, so a file still in place means the
    // store did not try.
    EXPECT_TRUE(QFile::exists(path_));
}

TEST_F(ProtectedTokenStoreTest, FailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile)
{
    Store().Save(session_);
    // Renaming over a non-empty folder fails after the temporary file was written.
    const QString blocked = root_.filePath(QStringLiteral("Tarnivex/blocked.dat"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inner")));
    EXPECT_ANY_THROW(ProtectedTokenStore(blocked, Origin, TestProtector()).Save(session_));
    // The blocking folder is not listed, since QDir::Files leaves folders out; a leftover
    // temporary file would be.
    EXPECT_EQ(QDir(root_.filePath(QStringLiteral("Tarnivex"))).entryList(QDir::Files),
              QStringList{"session.dat"});
    EXPECT_EQ(Store().Load(), session_);

    // A folder that cannot be created.
    WriteFile(root_.filePath(QStringLiteral("file")), "x");
    EXPECT_ANY_THROW(
        ProtectedTokenStore(root_.filePath(QStringLiteral("file/session.dat")), Origin, TestProtector())
            .Save(session_));
}

TEST_F(ProtectedTokenStoreTest, ClearDeletesAndToleratesAMissingFile)
{
    Store().Save(session_);
    Store().Clear();
    EXPECT_FALSE(QFile::exists(path_));
    // The second call finds no file and must not throw.
    Store().Clear();
    EXPECT_FALSE(Store().Load().has_value());
}

TEST_F(ProtectedTokenStoreTest, RefusesEmptyArguments)
{
    // Each line spoils one argument and leaves the other two valid.
    EXPECT_THROW(ProtectedTokenStore(QString(), Origin, TestProtector()), std::invalid_argument);
    EXPECT_THROW(ProtectedTokenStore(path_, QString(), TestProtector()), std::invalid_argument);
    EXPECT_THROW(ProtectedTokenStore(path_, Origin, nullptr), std::invalid_argument);
}

TEST_F(ProtectedTokenStoreTest, TextFormHidesTheTokenAndKeepsEveryFractionDigit)
{
    // The zero fraction still prints seven digits, one for each step down to 100 ns. The token is
    // replaced by ***, while the e-mail address stays readable.
    const StoredSession session(Origin, QStringLiteral("rt-secret"), QStringLiteral("tech@example.com"),
                                *DateTimeOffset::FromParts(2026, 3, 1, 10, 15, 0, 0, 0));
    EXPECT_EQ(session.ToString(), QStringLiteral("StoredSession { Origin = https://support.example.com, "
                                                 "RefreshToken = ***, Email = tech@example.com, "
                                                 "SavedAt = 2026-03-01T10:15:00.0000000+00:00 }"));
}

TEST(ProtectedTokenStoreFilePathTest, NamesTheFileAfterTheServer)
{
    const QString builtIn = QStringLiteral("https://console.kestova.example");
    const QString file = QStringLiteral("/data/Tarnivex/session.dat");
    struct Case {
        QString origin;
        QString expected;
    };
    // The built-in server is recognised whatever its letter case and gets the plain file. Others
    // get host and port in the name, with the https default written out as 443. Characters such as
    // brackets and colons become underscores: "[::1]" turns into "___1_", three for "[::" and one
    // for "]".
    const std::vector<Case> cases = {
        {QStringLiteral("HTTPS://CONSOLE.KESTOVA.EXAMPLE"), file},
        {QStringLiteral("https://support.example.com:8443"),
         QStringLiteral("/data/Tarnivex/session-support.example.com-8443.dat")},
        {QStringLiteral("https://support.example.com"),
         QStringLiteral("/data/Tarnivex/session-support.example.com-443.dat")},
        {QStringLiteral("http://127.0.0.1:5080"),
         QStringLiteral("/data/Tarnivex/session-127.0.0.1-5080.dat")},
        {QStringLiteral("http://[::1]:5080"), QStringLiteral("/data/Tarnivex/session-___1_-5080.dat")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProtectedTokenStore::FilePathFor(c.origin, builtIn, file), c.expected)
            << c.origin.toStdString();
    }
}

TEST(ProtectedTokenStoreFilePathTest, BuiltInServerUsesTheDefaultFile)
{
    // This overload takes the built-in server from the resolved endpoint, so passing that same
    // endpoint returns the default path unchanged.
    const auto& builtIn = Tarnivex::Server::ServerEndpoint::Resolve();
    EXPECT_EQ(ProtectedTokenStore::FilePathFor(builtIn, QStringLiteral("/x/session.dat")),
              QStringLiteral("/x/session.dat"));
    EXPECT_TRUE(ProtectedTokenStore::DefaultFilePath().endsWith(QStringLiteral("/Tarnivex/session.dat")));
}

} // namespace
