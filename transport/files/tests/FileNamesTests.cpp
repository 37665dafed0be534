/*
 * These tests pin down how FileNames turns a received name into one that can be written to a
 * folder. Sanitize is checked first, through a table of names and then through long names measured
 * in characters and in UTF-8 bytes. Unique is then checked against a real temporary folder, which
 * each step fills with one more obstacle. The two functions are tested apart: Sanitize works on
 * text alone, while Unique depends on what is already on disk.
 */
#include "transport/files/FileNames.h"

#include "TestFolder.h"
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Tarnivex::Transport::Files::FileNames;

struct NameCase {
    QString received;
    QString safe;
};

class SanitizedNames : public testing::TestWithParam<NameCase> {};

// Beside the exact result, each row is held to the general rules: no separator of either kind, no
// "." or "..", and at most 200 characters. A new row gets these checks without stating them.
TEST_P(SanitizedNames, StayPlainNamesInTheirFolder)
{
    const QString safe = FileNames::Sanitize(GetParam().received);
    EXPECT_EQ(safe, GetParam().safe);
    EXPECT_FALSE(safe.contains(u'/'));
    EXPECT_FALSE(safe.contains(u'\\'));
    EXPECT_NE(safe, QStringLiteral("."));
    EXPECT_NE(safe, QStringLiteral(".."));
    EXPECT_LE(safe.size(), 200);
}

// Only the part after the last slash or backslash is kept, so "a/../../b" gives "b". Forbidden and
// control characters become one underscore each, while invisible formatting characters are removed
// outright. A reserved device name gets a leading underscore even with an extension or with spaces
// before it, but "console.txt" merely begins like one and stays. When trimming leaves nothing, the
// name falls back to "fichier".
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizedNames,
    testing::Values(NameCase{QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
                    NameCase{QStringLiteral(".."), QStringLiteral("fichier")},
                    NameCase{QStringLiteral("..."), QStringLiteral("fichier")},
                    NameCase{QStringLiteral("a/../../b"), QStringLiteral("b")},
                    NameCase{QStringLiteral("C:\\x\\..\\y"), QStringLiteral("y")},
                    NameCase{QStringLiteral("dir\\sub\\report.pdf"), QStringLiteral("report.pdf")},
                    NameCase{QStringLiteral("a:b?.txt"), QStringLiteral("a_b_.txt")},
                    NameCase{QStringLiteral("x\ty\u0001\u007F\u0085.txt"), QStringLiteral("x_y___.txt")},
                    NameCase{QStringLiteral("<>\"*|"), QStringLiteral("_____")},
                    NameCase{QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("eviltxt.exe")},
                    NameCase{QStringLiteral("zero\u200Bwidth\uFEFF.txt"), QStringLiteral("zerowidth.txt")},
                    NameCase{QStringLiteral("con.txt"), QStringLiteral("_con.txt")},
                    NameCase{QStringLiteral("CON  .log"), QStringLiteral("_CON  .log")},
                    NameCase{QStringLiteral("LPT\u00B9"), QStringLiteral("_LPT\u00B9")},
                    NameCase{QStringLiteral("com7"), QStringLiteral("_com7")},
                    NameCase{QStringLiteral("conin$.x"), QStringLiteral("_conin$.x")},
                    NameCase{QStringLiteral("console.txt"), QStringLiteral("console.txt")},
                    NameCase{QStringLiteral(".bashrc"), QStringLiteral("_.bashrc")},
                    NameCase{QStringLiteral("   "), QStringLiteral("fichier")},
                    NameCase{QString(), QStringLiteral("fichier")},
                    NameCase{QStringLiteral("/"), QStringLiteral("fichier")},
                    NameCase{QStringLiteral("name. . ."), QStringLiteral("name")},
                    NameCase{QStringLiteral("  padded.txt  "), QStringLiteral("padded.txt")}));

// The limit of 200 includes the extension: 296 letters plus ".txt" keep 196 letters. In the last
// case the stem is first cut to 196, which is 190 letters and 6 spaces, and the spaces are then
// trimmed.
TEST(SanitizedNames, LongNamesKeepAShortExtension)
{
    const QString stem(296, u'a');
    EXPECT_EQ(FileNames::Sanitize(stem + QStringLiteral(".txt")),
              QString(196, u'a') + QStringLiteral(".txt"));
    EXPECT_EQ(FileNames::Sanitize(QString(201, u'b')), QString(200, u'b'));
    // With its dot this extension is 25 characters long, too long to be spared, so the name is cut
    // as if it had none.
    const QString longExtension = QStringLiteral(".") + QString(24, u'e');
    EXPECT_EQ(FileNames::Sanitize(QString(250, u'c') + longExtension), QString(200, u'c'));
    // Cutting never leaves trailing dots or spaces in front of the extension.
    EXPECT_EQ(FileNames::Sanitize(QString(190, u'd') + QString(20, u' ') + QStringLiteral("x.txt")),
              QString(190, u'd') + QStringLiteral(".txt"));
}

// A saved name leaves room in the 255 bytes of a file name for ".part" and a " (n)": long names in
// characters of several bytes are cut by their UTF-8 length, between characters.
TEST(SanitizedNames, LongNamesFitTheirBytesAndKeepWholeCharacters)
{
    const QString grin = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString name;
        QString expected;
    };
    // The budget is 215 bytes. With ".bin" taking 4, 211 remain, which hold 105 characters of 2
    // bytes; ".pdf" leaves room for 70 of 3 bytes. Without an extension, 53 emoji take 212 bytes
    // and a 54th would need 216. The row ending in "a" is exactly 215 bytes and stays whole, and
    // "ab" loses one letter.
    const Case cases[] = {
        {QString(125, u'\u00E9') + QStringLiteral(".bin"), QString(105, u'\u00E9') + QStringLiteral(".bin")},
        {QString(83, u'\u20AC') + QStringLiteral(".pdf"), QString(70, u'\u20AC') + QStringLiteral(".pdf")},
        {grin.repeated(60), grin.repeated(53)},
        {QStringLiteral("a") + grin.repeated(60), QStringLiteral("a") + grin.repeated(53)},
        {QString(107, u'\u00E9') + QStringLiteral("a"), QString(107, u'\u00E9') + QStringLiteral("a")},
        {QString(107, u'\u00E9') + QStringLiteral("ab"), QString(107, u'\u00E9') + QStringLiteral("a")},
        {QString(100, u'\u00E9') + QString(12, u' ') + QStringLiteral(".txt"),
         QString(100, u'\u00E9') + QStringLiteral(".txt")},
    };
    for (const Case& c : cases) {
        const QString safe = FileNames::Sanitize(c.name);
        EXPECT_EQ(safe.toStdString(), c.expected.toStdString());
        EXPECT_LE(safe.toUtf8().size(), 215) << c.name.toStdString();
    }
}

TEST(UniqueNames, SkipTakenFilesFoldersAndLinks)
{
    Kestova::Testing::TestFolder dir;
    const QDir folder(dir.path());
    EXPECT_EQ(FileNames::Unique(dir.path(), QStringLiteral("a.txt")),
              folder.filePath(QStringLiteral("a.txt")));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    // Numbering starts at 2, so with "a.txt" and "a (2).txt" taken the next free name is "a
    // (3).txt".
    QFile(folder.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly);
    QFile(folder.filePath(QStringLiteral("a (2).txt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(FileNames::Unique(dir.path(), QStringLiteral("a.txt")),
              folder.filePath(QStringLiteral("a (3).txt")));

    // The number goes before the last extension only, hence "archive.tar (2).gz".
    QFile(folder.filePath(QStringLiteral("archive.tar.gz"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(FileNames::Unique(dir.path(), QStringLiteral("archive.tar.gz")),
              folder.filePath(QStringLiteral("archive.tar (2).gz")));

    folder.mkdir(QStringLiteral("b.txt"));
    EXPECT_EQ(FileNames::Unique(dir.path(), QStringLiteral("b.txt")),
              folder.filePath(QStringLiteral("b (2).txt")));

    // The link's target does not exist, and Qt's usual existence test follows links and would call
    // the name free. The link itself must count as taken.
    QFile::link(QStringLiteral("/nonexistent/target"), folder.filePath(QStringLiteral("c")));
    EXPECT_EQ(FileNames::Unique(dir.path(), QStringLiteral("c")), folder.filePath(QStringLiteral("c (2)")));
}

} // namespace
