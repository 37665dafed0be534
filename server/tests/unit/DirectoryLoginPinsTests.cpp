/*
 * Checks the store that remembers which directory logins were pinned for a server origin. Each pin
 * is a hash of origin and login, kept in a JSON file when a path is given and in memory otherwise.
 * The tests pin through one instance and read through a new one, which shows what really reached
 * the disk. Damaged files and paths that cannot be written must cost pins at most, never raise an
 * error.
 */
#include "server/auth/DirectoryLoginPins.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tarnivex::Server::DirectoryLoginPins;

namespace {

const QString Origin = QStringLiteral("https://support.example.com");

class DirectoryLoginPinsTest : public ::testing::Test {
protected:
    QTemporaryDir root_;
    // Built from root_, which must therefore be declared first. The Tarnivex folder does not exist
    // yet, so the first save has to create it.
    const QString path_ = root_.filePath(QStringLiteral("Tarnivex/directory-logins.json"));

    QByteArray FileText() const
    {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(DirectoryLoginPinsTest, KeyIsTheHashOfOriginAndNormalisedLogin)
{
    DirectoryLoginPins pins(std::nullopt, Origin);
    // The key is the SHA-256, in hex, of origin, line feed and the login trimmed and in lower
    // case, so spelling variants of one login share a pin.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("https://support.example.com\nana@corp.example", QCryptographicHash::Sha256)
            .toHex());
    EXPECT_EQ(pins.KeyOf(QStringLiteral("  Ana@Corp.Example \t")), expected);
    EXPECT_NE(DirectoryLoginPins(std::nullopt, QStringLiteral("https://other.example"))
                  .KeyOf(QStringLiteral("ana@corp.example")),
              expected);
}

TEST_F(DirectoryLoginPinsTest, PinsSurviveANewInstanceAndForgetSaves)
{
    {
        DirectoryLoginPins pins(path_, Origin);
        EXPECT_FALSE(pins.IsPinned(QStringLiteral("ana@corp.example")));
        pins.Pin(QStringLiteral(" ANA@corp.example"));
        pins.Pin(QStringLiteral("bob@corp.example"));
    }
    // The file holds hex digests, in which the letter n cannot occur, so a match would mean a
    // login was written in clear.
    EXPECT_FALSE(FileText().contains("ana"));
    DirectoryLoginPins again(path_, Origin);
    EXPECT_TRUE(again.IsPinned(QStringLiteral("ana@corp.example")));
    EXPECT_TRUE(again.IsPinned(QStringLiteral("bob@corp.example")));
    // The origin is part of the hash, so one file can serve several servers without mixing their
    // pins.
    EXPECT_FALSE(DirectoryLoginPins(path_, QStringLiteral("https://other.example"))
                     .IsPinned(QStringLiteral("ana@corp.example")));

    again.Forget(QStringLiteral("Ana@Corp.Example"));
    // A new instance reads the file again, which shows that Forget saved its change and kept the
    // other pin.
    EXPECT_FALSE(DirectoryLoginPins(path_, Origin).IsPinned(QStringLiteral("ana@corp.example")));
    EXPECT_TRUE(DirectoryLoginPins(path_, Origin).IsPinned(QStringLiteral("bob@corp.example")));
}

TEST_F(DirectoryLoginPinsTest, TheHundredAndFirstPinDropsTheOldest)
{
    DirectoryLoginPins pins(path_, Origin);
    // The loop pins user0 to user100, 101 logins against a limit of 100, so just user0 has to go.
    for (int i = 0; i <= 100; ++i) {
        pins.Pin(QStringLiteral("user%1@corp.example").arg(i));
    }
    DirectoryLoginPins reloaded(path_, Origin);
    EXPECT_FALSE(reloaded.IsPinned(QStringLiteral("user0@corp.example")));
    EXPECT_TRUE(reloaded.IsPinned(QStringLiteral("user1@corp.example")));
    EXPECT_TRUE(reloaded.IsPinned(QStringLiteral("user100@corp.example")));
}

TEST_F(DirectoryLoginPinsTest, BadEntriesAndUnreadableFilesGiveNoPins)
{
    // This instance has no file; it serves to compute the key that is planted by hand below.
    DirectoryLoginPins writer(std::nullopt, Origin);
    const QString good = writer.KeyOf(QStringLiteral("ana@corp.example"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
    auto plant = [&](const QByteArray& text) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // The first entry is one digit short of the 64 of a SHA-256 in hex and the second is not a
    // string. Both are skipped without losing the valid third one.
    plant("{\"logins\":[\"" + good.left(63).toLatin1() + "\",null,\"" + good.toLatin1() + "\"]}");
    DirectoryLoginPins pins(path_, Origin);
    EXPECT_TRUE(pins.IsPinned(QStringLiteral("ana@corp.example")));
    pins.Pin(QStringLiteral("bob@corp.example"));
    // The good key begins with the same 63 digits, so the closing quote is needed to single out
    // the short entry. Pinning bob rewrote the file without the bad entries.
    EXPECT_FALSE(FileText().contains(good.left(63).toLatin1() + "\""));
    EXPECT_FALSE(FileText().contains("null"));

    // Broken JSON, a top level that is not an object and a null list each load as an empty store.
    for (const QByteArray& text :
         {QByteArray("{broken"), QByteArray("null"), QByteArray("{\"logins\":null}")}) {
        plant(text);
        EXPECT_FALSE(DirectoryLoginPins(path_, Origin).IsPinned(QStringLiteral("ana@corp.example")))
            << text.constData();
    }
}

TEST_F(DirectoryLoginPinsTest, WithoutFileOrWithAnUnwritableOneThePinsStayInMemory)
{
    DirectoryLoginPins memory(std::nullopt, Origin);
    memory.Pin(QStringLiteral("ana@corp.example"));
    EXPECT_TRUE(memory.IsPinned(QStringLiteral("ana@corp.example")));

    // A plain file stands where the path below needs a folder, so saving fails whatever the user's
    // permissions.
    QFile blocker(root_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DirectoryLoginPins unwritable(root_.filePath(QStringLiteral("file/directory-logins.json")), Origin);
    EXPECT_NO_THROW(unwritable.Pin(QStringLiteral("ana@corp.example")));
    EXPECT_TRUE(unwritable.IsPinned(QStringLiteral("ana@corp.example")));

    EXPECT_THROW(DirectoryLoginPins(std::nullopt, QString()), std::invalid_argument);
}

} // namespace
