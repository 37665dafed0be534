/*
 * The tests fix the wire format of file transfer frames, whose first byte tells JSON control
 * messages (1) from raw data (2). Control messages are checked as exact text when written, then
 * through a round trip, then against a table of accepted and refused input. Further tests cover
 * the limits shared by writer and reader, and the shortcut that takes only the id from a frame.
 * The last ones cover the binary data frame and the size limit chosen from the capability bits.
 */
#include "transport/files/FileTransferProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;

// The bytes in the first three groups all differ, so a change of byte order shows up in the data
// frame test.
const QString IdText = QStringLiteral("00112233-4455-6677-8899-aabbccddeeff");
const QString Hash64 = QString(64, u'a');

// Builds a control frame from raw text, which lets the tests feed the reader JSON that the writer
// would not produce.
QByteArray Frame(const QString& json)
{
    return QByteArray(1, '\x01') + json.toUtf8();
}

// Checks the leading type byte and strips it, so that callers compare the JSON alone, member order
// included.
std::string Written(const FileControl& control)
{
    const QByteArray bytes = FileTransferProtocol::Format(control);
    EXPECT_EQ(bytes[0], '\x01');
    return bytes.mid(1).toStdString();
}

// Sets only the type and the id. Whatever else appears in the written text was either set by the
// test or is written by rule, such as the size of an offer.
FileControl Make(const QString& type)
{
    FileControl c;
    c.Type = type;
    c.Id = QUuid(IdText);
    return c;
}

// Each call parses into a fresh FileControl, so nothing is carried over from an earlier frame. The
// result is copied out even when parsing fails; callers must check the return value before they
// read it.
bool Parses(const QString& json, FileControl* out = nullptr)
{
    FileControl c;
    const bool ok = FileTransferProtocol::TryParseControl(Frame(json), c);
    if (out) {
        *out = c;
    }
    return ok;
}

TEST(FilesFraming, WritesMembersInTheirOrderAndOnlyUnderTheirConditions)
{
    EXPECT_EQ(Written(Make("cancel")), R"({"v":1,"t":"cancel","id":"00112233-4455-6677-8899-aabbccddeeff"})");

    // The size is never set here, yet an offer writes "size":0, because the reader refuses an
    // offer without one. The cancel message above has no size at all.
    FileControl offer = Make("offer");
    offer.Name = QStringLiteral("a.txt");
    offer.Destination = QStringLiteral("downloads");
    offer.Capabilities = 6;
    EXPECT_EQ(Written(offer),
              R"({"v":1,"t":"offer","id":"00112233-4455-6677-8899-aabbccddeeff","name":"a.txt","size":0,)"
              R"("dest":"downloads","caps":6})");

    FileControl all = Make("folders");
    all.Name = QStringLiteral("n");
    all.Hash = QStringLiteral("h");
    all.Reason = CodedText(QStringLiteral("file_write_failed"), QStringLiteral("Écriture impossible (x)."),
                           QStringList{QStringLiteral("x")});
    all.SavedAs = QStringLiteral("s");
    all.Folder = QStringLiteral("f");
    all.Path = QStringLiteral("p");
    all.Offset = 5;
    // Zero is a set value here and must be written. The messages above leave this member unset and
    // carry no "next".
    all.Next = 0;
    all.Overwrite = true;
    all.Permanent = true;
    FolderEntry file{QStringLiteral("a"), QStringLiteral("/a"), true, 12,
                     Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(1500)};
    // The first entry is a folder and is written with its name and path only. The second is a
    // file, which adds "file", "size" and "modified", the last in Unix milliseconds.
    all.Entries = QList<FolderEntry>{FolderEntry{QStringLiteral("d"), QStringLiteral("/d")}, file};
    EXPECT_EQ(
        Written(all),
        R"({"v":1,"t":"folders","id":"00112233-4455-6677-8899-aabbccddeeff","name":"n","hash":"h",)"
        R"("reason":"Écriture impossible (x).","reasonCode":"file_write_failed","reasonArgs":["x"],)"
        R"("saved":"s","folder":"f","path":"p","offset":5,"next":0,"overwrite":true,"permanent":true,)"
        R"("entries":[{"name":"d","path":"/d"},{"name":"a","path":"/a","file":true,"size":12,"modified":1500}]})");

    // A reason without a code is written as text alone. Its 301 characters are cut to 300, the
    // longest the reader takes; uncut, the other side would refuse the whole frame.
    FileControl plain = Make("reject");
    plain.Reason = CodedText(QString(), QString(301, u'r'));
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(Written(plain))).object();
    EXPECT_EQ(json.value("reason").toString().size(), 300);
    EXPECT_FALSE(json.contains("reasonCode"));
}

TEST(FilesFraming, ReadsEveryMemberBack)
{
    FileControl control = Make("folders");
    control.Folder = QStringLiteral("C:\\Users");
    control.Reason = CodedText(QStringLiteral("folder_unreadable"), QStringLiteral("Dossier illisible."));
    control.Next = 2000;
    control.Capabilities = 7;
    // A negative time, before 1970, is a valid value and has to survive the round trip.
    control.Entries = QList<FolderEntry>{
        FolderEntry{QStringLiteral("é"), QStringLiteral("/é"), true, 3,
                    Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(-62'135'596'800'000LL)}};
    FileControl read;
    ASSERT_TRUE(FileTransferProtocol::TryParseControl(FileTransferProtocol::Format(control), read));
    // Compares the whole structure, so a member that is written but not read back, or the reverse,
    // fails here for the values set above.
    EXPECT_EQ(read, control);
}

// In the text, a capital ID stands for the test id, which is put in before parsing.
struct ParseCase {
    const char* json;
    bool parses;
};

class FilesParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(FilesParsing, AcceptsOnlyWhatTheRulesAllow)
{
    // The replacement is case-sensitive, so the member name "id" is left alone while every ID
    // becomes the real value, even inside the braces of the row that must be refused.
    const QString json = QString::fromUtf8(GetParam().json).replace(QStringLiteral("ID"), IdText);
    EXPECT_EQ(Parses(json), GetParam().parses) << GetParam().json;
}

// Many rows come in pairs around a limit: a size of 274877906944 passes and one more does not, and
// a hash needs exactly 64 hex digits in either case. The version must be written as the plain
// integer 1, so "1", 1.5 and 1.0 all fail. When a member is repeated the last one counts, which is
// why version 2 followed by 1 passes. An entry's size is checked only when the entry is a file, so
// the same "1" in quotes fails for a file and passes otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesParsing,
    testing::Values(
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":274877906944})", true},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":274877906945})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a"})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":-1})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":1.5})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":"1"})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"","size":1})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","size":1})", false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":1,"dest":"downloads","folder":"f"})",
                  false},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":1,"folder":"f"})", true},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":1,"dest":"clipboard"})", true},
        ParseCase{R"({"v":1,"t":"offer","id":"ID","name":"a","size":1,"dest":"Downloads"})", false},
        ParseCase{
            R"({"v":1,"t":"end","id":"ID","hash":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF"})",
            true},
        ParseCase{
            R"({"v":1,"t":"end","id":"ID","hash":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"})",
            false},
        ParseCase{
            R"({"v":1,"t":"end","id":"ID","hash":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"})",
            false},
        ParseCase{
            R"({"v":1,"t":"end","id":"ID","hash":"g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})",
            false},
        ParseCase{R"({"v":1,"t":"browse","id":"ID"})", true},
        ParseCase{R"({"v":1,"t":"walk","id":"ID"})", false},
        ParseCase{R"({"v":1,"t":"walk","id":"ID","folder":"/"})", true},
        ParseCase{R"({"v":1,"t":"accept","id":"ID","offset":-1})", false},
        ParseCase{R"({"v":1,"t":"accept","id":"ID"})", true},
        ParseCase{R"({"v":"1","t":"accept","id":"ID"})", false},
        ParseCase{R"({"v":1.5,"t":"accept","id":"ID"})", false},
        ParseCase{R"({"v":1.0,"t":"accept","id":"ID"})", false},
        ParseCase{R"({"v":2,"t":"accept","id":"ID"})", false},
        ParseCase{R"({"v":1,"t":"ACCEPT","id":"ID"})", false},
        ParseCase{R"({"v":1,"t":"nope","id":"ID"})", false},
        ParseCase{R"({"v":1,"t":"accept","id":"{ID}"})", false},
        ParseCase{R"({"v":1,"t":"accept","id":"00112233445566778899aabbccddeeff"})", false},
        ParseCase{R"({"v":1,"t":"accept","id":"00112233-4455-6677-8899-AABBCCDDEEFF"})", true},
        ParseCase{" {\"v\":1,\"t\":\"accept\",\"id\":\"ID\"}\r\n\t ", true},
        ParseCase{R"({"v":1,"t":"accept","id":"ID"} x)", false},
        ParseCase{R"({"v":1,"t":"accept","id":"ID"}{})", false},
        ParseCase{R"({"v":2,"t":"accept","id":"ID","v":1})", true},
        ParseCase{R"({"v":1,"t":"acc\u0065pt","id":"ID"})", true},
        ParseCase{R"({"v":1,"t":"accept","id":"ID",})", false},
        ParseCase{R"({"v":1,"t":"accept","id":"ID"} x)", false}, ParseCase{R"([1])", false},
        ParseCase{R"({"v":1,"t":"mkdir","id":"ID","folder":"f"})", false},
        ParseCase{R"({"v":1,"t":"mkdir","id":"ID","folder":"f","name":"n"})", true},
        ParseCase{R"({"v":1,"t":"rename","id":"ID","path":"p"})", false},
        ParseCase{R"({"v":1,"t":"move","id":"ID","path":"p"})", false},
        ParseCase{R"({"v":1,"t":"delete","id":"ID"})", false},
        ParseCase{R"({"v":1,"t":"fetch","id":"ID","path":"p"})", true},
        ParseCase{R"({"v":1,"t":"done","id":"ID","next":-1})", false},
        ParseCase{R"({"v":1,"t":"done","id":"ID","caps":true})", false},
        ParseCase{R"({"v":1,"t":"done","id":"ID","folder":""})", false},
        ParseCase{R"({"v":1,"t":"folders","id":"ID","entries":[{"name":"a","path":""}]})", false},
        ParseCase{
            R"({"v":1,"t":"folders","id":"ID","entries":[{"name":"a","path":"b","file":true,"size":"1"}]})",
            false},
        ParseCase{R"({"v":1,"t":"folders","id":"ID","entries":[{"name":"a","path":"b","size":"1"}]})", true},
        ParseCase{R"({"v":1,"t":"folders","id":"ID","entries":{}})", false}));

TEST(FilesFraming, ReadingRulesOfMembers)
{
    // Some bad members are dropped without losing the frame. A capability value of 2^32 reads as
    // 0, an "overwrite" that is not a boolean as false, and a "folder" that is not a string as
    // absent. The malformed reason code is dropped while its text is kept.
    FileControl c;
    ASSERT_TRUE(Parses(QStringLiteral(R"({"v":1,"t":"offer","id":"%1","name":"a","size":0,"caps":4294967296,)"
                                      R"("overwrite":1,"folder":7,"reason":"r","reasonCode":"Bad"})")
                           .arg(IdText),
                       &c));
    EXPECT_EQ(c.Size, 0);
    EXPECT_EQ(c.Capabilities, 0);
    EXPECT_FALSE(c.Overwrite);
    EXPECT_FALSE(c.Folder);
    ASSERT_TRUE(c.Reason);
    EXPECT_EQ(c.Reason->Code(), QString());
    EXPECT_EQ(c.Reason->Text(), QStringLiteral("r"));

    // An offset written with an exponent reads as 0 instead of 1000, and does not fail the frame
    // as -1 does. The second "t" replaces the first.
    ASSERT_TRUE(Parses(
        QStringLiteral(R"({"v":1,"t":"accept","id":"%1","offset":1e3,"t":"cancel"})").arg(IdText), &c));
    EXPECT_EQ(c.Type, QStringLiteral("cancel"));
    EXPECT_EQ(c.Offset, 0);

    // Inside an entry, a negative size becomes 0 and a time out of range is left unset. An offer
    // with a negative size is refused outright.
    ASSERT_TRUE(Parses(
        QStringLiteral(R"({"v":1,"t":"folders","id":"%1","entries":[{"name":"a","path":"b","file":true,)"
                       R"("size":-4,"modified":253402300800000}]})")
            .arg(IdText),
        &c));
    ASSERT_TRUE(c.Entries);
    EXPECT_EQ(c.Entries->at(0).Size, 0);
    EXPECT_FALSE(c.Entries->at(0).Modified);

    QString entries;
    for (int i = 0; i < 2001; ++i) {
        entries += QStringLiteral(R"({"name":"a","path":"b"},)");
    }
    // Removes the last comma. Otherwise the JSON would be invalid, and the refusal would prove
    // nothing about the limit of 2000 entries.
    entries.chop(1);
    EXPECT_FALSE(
        Parses(QStringLiteral(R"({"v":1,"t":"folders","id":"%1","entries":[%2]})").arg(IdText, entries)));
    EXPECT_FALSE(Parses(
        QStringLiteral(R"({"v":1,"t":"reject","id":"%1","reason":"%2"})").arg(IdText, QString(301, u'x'))));
    // A type byte with no JSON behind it is refused, and so is a frame whose first byte marks it
    // as data.
    EXPECT_FALSE(FileTransferProtocol::TryParseControl(QByteArray("\x01"), c));
    EXPECT_FALSE(FileTransferProtocol::TryParseControl(QByteArray("\x02{}"), c));
    EXPECT_FALSE(Parses(QString(70, u'[') + QString(70, u']')));
}

// The reader refuses a list of 2001 entries, so the writer has to cut 2500 down to 2000 for the
// frame to be read at all.
TEST(FilesFraming, WriterKeepsTheFirst2000Entries)
{
    FileControl c = Make("folders");
    c.Entries = QList<FolderEntry>(2500, FolderEntry{QStringLiteral("a"), QStringLiteral("b")});
    FileControl read;
    ASSERT_TRUE(FileTransferProtocol::TryParseControl(FileTransferProtocol::Format(c), read));
    EXPECT_EQ(read.Entries->size(), 2000);
}

// What a dropped frame reveals: only its top-level id, read without the frame being parsed, so a frame
// that is long, unfinished or built to mislead gives the right id or none.
TEST(FilesFraming, TheIdOfADroppedFrameIsReadAlone)
{
    // A decoy, placed where it must not be picked: in nested objects, inside a string with escaped
    // quotes, or as an earlier duplicate. Returning it fails the comparison with the expected id.
    const QString other = QStringLiteral("ffeeddcc-bbaa-9988-7766-554433221100");
    struct Case {
        QString json;
        bool found;
    };
    // An id that is complete counts even if the frame breaks off later, as in the row with the
    // open "pad" array. An id cut short, by one character or in mid-string, does not. The last row
    // ends right after a backslash, where the scan must stop at the end of the data.
    const Case cases[] = {
        {QStringLiteral(R"({"v":1,"t":"ok","id":"%1"})").arg(IdText), true},
        {QStringLiteral(R"( { "id" : "%1" , "x":[1,{"y":2}]})").arg(IdText), true},
        {QStringLiteral(R"({"t":"done","id":"%1","pad":[1,1,{"a":)").arg(IdText), true},
        {QStringLiteral(R"({"x":{"id":"%2"},"id":"%1"})").arg(IdText, other), true},
        {QStringLiteral(R"({"x":[{"id":"%2"}],"id":"%1"})").arg(IdText, other), true},
        {QStringLiteral(R"({"n":"\",\"id\":\"%2\"","id":"%1"})").arg(IdText, other), true},
        {QStringLiteral(R"({"id":"%2","id":"%1"})").arg(IdText, other), true},
        {QStringLiteral(R"({"t":"id","v":"%1"})").arg(IdText), false},
        {QStringLiteral(R"({"x":{"id":"%1"}})").arg(IdText), false},
        {QStringLiteral(R"([{"id":"%1"}])").arg(IdText), false},
        {QStringLiteral(R"({"id":"%1"x})").arg(IdText.left(35)), false},
        {QStringLiteral(R"({"id":7})"), false},
        {QStringLiteral(R"({"id":"%1)").arg(IdText.left(20)), false},
        {QStringLiteral(R"({"n":"\)"), false},
    };
    for (const Case& c : cases) {
        QUuid id;
        EXPECT_EQ(FileTransferProtocol::TryReadControlId(Frame(c.json), id), c.found) << c.json.toStdString();
        if (c.found) {
            EXPECT_EQ(id, QUuid(IdText)) << c.json.toStdString();
        }
    }
    QUuid id;
    EXPECT_FALSE(FileTransferProtocol::TryReadControlId(QByteArray(), id));
    // The payload is itself a JSON object with an id, but the type byte marks the frame as data,
    // so it is not searched.
    EXPECT_FALSE(FileTransferProtocol::TryReadControlId(
        FileTransferProtocol::FormatData(QUuid(IdText), "{\"id\":1}", 8), id));
}

TEST(FilesFraming, DataFramesCarryTheIdInItsMemoryLayout)
{
    const QUuid id(IdText);
    // The length argument decides what is sent: 2 takes "xy" and leaves the "z". The first three
    // groups of the id are written with their low byte first, so 00112233 becomes 33221100, and
    // the last eight bytes keep their order.
    const QByteArray frame = FileTransferProtocol::FormatData(id, "xyz", 2);
    EXPECT_EQ(frame.toHex(), QByteArray("02") + "33221100554477668899aabbccddeeff" + "7879");
    QUuid readId;
    QByteArrayView payload;
    ASSERT_TRUE(FileTransferProtocol::TryParseData(frame, readId, payload));
    EXPECT_EQ(readId, id);
    EXPECT_EQ(payload, QByteArrayView("xy"));

    // The type byte and the 16 bytes of the id make a header of 17, so this frame is complete with
    // an empty payload, and one byte less is refused. The view owns no bytes and the temporary
    // frame is gone after this statement, so only its length is looked at.
    ASSERT_TRUE(FileTransferProtocol::TryParseData(frame.left(17), readId, payload));
    EXPECT_TRUE(payload.isEmpty());
    EXPECT_FALSE(FileTransferProtocol::TryParseData(frame.left(16), readId, payload));
    // A payload may hold up to 16384 bytes; one more and the frame is refused.
    EXPECT_TRUE(
        FileTransferProtocol::TryParseData(frame.left(17) + QByteArray(16'384, 'a'), readId, payload));
    EXPECT_FALSE(
        FileTransferProtocol::TryParseData(frame.left(17) + QByteArray(16'385, 'a'), readId, payload));
}

TEST(FilesFraming, SizeLimitFollowsTheLargeFileBit)
{
    // Only the bit of value 4 raises the limit, from 4 GiB to 256 GiB, so 3, with both lower bits
    // set, changes nothing. The control reader accepts an offer up to the larger size even without
    // capabilities, so it does not apply this choice itself.
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(0), 4'294'967'296LL);
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(3), 4'294'967'296LL);
    EXPECT_EQ(FileTransferProtocol::MaxFileSizeFor(4), 274'877'906'944LL);
}

} // namespace
