// The signed manifest: strict reading, the two signed texts, signature checks against the trusted keys,
// delta coverage, and the version rule.
#include "AgentUpdate.h"
#include "ConsoleUpdate.h"
#include "ConsoleUpdateKeys.h"
#include "ReleaseKeys.h"
#include "ReleaseSignature.h"

#include <gtest/gtest.h>

using namespace Tarnivex::App;
using Tarnivex::Contracts::ConsoleUpdateDelta;

namespace {

// Sixty-four hex digits, the length of a SHA-256 digest. The upper-case twin names the same
// digest, so pairing the two shows where letter case is ignored.
const QString kSha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kShaUpper = kSha.toUpper();

// Builds the JSON by joining text, so a test controls its exact bytes. Nothing is escaped:
// arguments must not contain quotes or backslashes. `extra` lands inside the object after the
// signature, so it has to begin with a comma.
QByteArray Manifest(const TestReleaseKey& key, const QString& version, const QString& sha, qint64 size,
                    const QByteArray& extra = {})
{
    // The signature covers version, digest and size, not `extra`. The document keeps the digest in
    // the letter case given, while the signed text has it in lower case, so an upper-case manifest
    // still verifies.
    const QString signature = key.Sign(ConsoleUpdate::SignedPayload(version, sha, size));
    return "{\"version\":\"" + version.toUtf8() + "\",\"sha256\":\"" + sha.toUtf8() +
           "\",\"size\":" + QByteArray::number(size) + ",\"signature\":\"" + signature.toUtf8() + "\"" +
           extra + "}";
}

TEST(ConsoleUpdateTest, SignedManifestVerifiesUnderItsKey)
{
    TestReleaseKey key, other;
    // 4294967295 is 2^32 - 1, one below the size that WellFormedRules refuses, so the largest size
    // under that limit goes through reading, signing and matching.
    const auto manifest = ConsoleUpdate::TryParse(Manifest(key, "1.4.2-beta.1", kShaUpper, 4294967295LL));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(*manifest, {key.PublicKeyLine()}));
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(*manifest, {other.PublicKeyLine()}));
    // With no trusted keys nothing verifies; an empty list does not mean that the check is
    // skipped.
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(*manifest, {}));
    // A broken first key does not stop the second from verifying.
    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(
        *manifest, {"not base64!", other.PublicKeyLine(), key.PublicKeyLine()}));
    // Version and digest match without regard to letter case, but the size must be equal to the
    // byte.
    EXPECT_TRUE(ConsoleUpdate::Matches(*manifest, "1.4.2-BETA.1", kSha, 4294967295LL));
    EXPECT_FALSE(ConsoleUpdate::Matches(*manifest, "1.4.2-beta.1", kSha, 4294967294LL));
}

TEST(ConsoleUpdateTest, SignedTextIsExact)
{
    // The parts are joined by line feeds with none at the end, and the digest is put in lower
    // case. Signer and checker must produce these same bytes, so a change to the text here makes
    // existing signatures fail.
    EXPECT_EQ(ConsoleUpdate::SignedPayload("1.4.2-beta.1", kShaUpper, 42),
              "Kestova.Console\n1.4.2-beta.1\n" + kSha + "\n42");
    // The input order differs from the expected one on purpose. Entries come out by ascending
    // version, with the unreadable "oops" ahead of 1.2.0 and 1.3.0, so the signed text does not
    // depend on the order in which the list was written.
    const QList<ConsoleUpdateDelta> deltas = {{"1.3.0", kShaUpper, 7}, {"oops", kSha, 9}, {"1.2.0", kSha, 8}};
    EXPECT_EQ(ConsoleUpdate::DeltasPayload("1.4.0", kSha, deltas), "Kestova.Console.Deltas\n1.4.0\n" + kSha +
                                                                       "\noops " + kSha + " 9\n1.2.0 " +
                                                                       kSha + " 8\n1.3.0 " + kSha + " 7");
}

TEST(ConsoleUpdateTest, StrictReading)
{
    TestReleaseKey key;
    const QByteArray good = Manifest(key, "2.0.0", kSha, 123);
    ASSERT_TRUE(ConsoleUpdate::TryParse(good));

    // `parses` is the expected outcome of reading alone; no row goes on to a signature check.
    struct Case {
        const char* name;
        QByteArray document;
        bool parses;
    };
    // Valid Base64 but no real signature. Together with the digest "x" in rows that parse, it
    // shows that TryParse looks at the members and their types and leaves digest form and
    // signatures to other functions.
    const QByteArray sig = "\"signature\":\"AAAA\"";
    // 18446744073709551615 is 2^64 - 1, too large for the signed 64-bit size. In the
    // repeated-member row the first version is a number and the second a string: the document is
    // accepted because the later one counts, even though the earlier one has the wrong type.
    const Case cases[] = {
        {"size as string", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":\"123\"," + sig + "}", false},
        {"size with fraction", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":123.0," + sig + "}", false},
        {"size with exponent", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1.23e2," + sig + "}", false},
        {"size beyond 64 bits",
         "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":18446744073709551615," + sig + "}", false},
        {"missing signature", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1}", false},
        {"wrong letter case", "{\"Version\":\"1.0\",\"sha256\":\"x\",\"size\":1," + sig + "}", false},
        {"trailing comma", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1," + sig + ",}", false},
        {"comment", "{\"version\":\"1.0\",/*x*/\"sha256\":\"x\",\"size\":1," + sig + "}", false},
        {"not an object", "[1,2]", false},
        {"other order, extra members",
         "{\"x\":[1],\"size\":1,\"sha256\":\"x\"," + sig + ",\"version\":\"1.0\"}", true},
        {"last occurrence wins",
         "{\"version\":1,\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1," + sig + "}", true},
        {"bytes after the value", "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1," + sig + "} trailing",
         true},
        {"delta size not a number",
         "{\"version\":\"1.0\",\"sha256\":\"x\",\"size\":1," + sig +
             ",\"deltas\":[{\"version\":\"0.9\",\"sha256\":\"y\",\"size\":\"3\"}],\"deltasSignature\":"
             "\"AAAA\"}",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleUpdate::TryParse(c.document).has_value(), c.parses) << c.name;

    QByteArray deep(70, '[');
    EXPECT_FALSE(ConsoleUpdate::TryParse("{\"a\":" + deep + "}"));
}

TEST(ConsoleUpdateTest, WellFormedRules)
{
    struct Case {
        QString version;
        QString sha;
        qint64 size;
        bool ok;
    };
    // A size must be at least 1 and below 2^32 = 4294967296. The digest rows try 63 digits, 65
    // digits, and the right length with one character, "g", that is not a hex digit.
    const Case cases[] = {
        {"1.0", kSha, 1, true},
        {"1.0", kSha, 0, false},
        {"1.0", kSha, 4294967296LL, false},
        {"1.0", kSha.left(63), 1, false},
        {"1.0", kSha + "0", 1, false},
        {"1.0", kSha.left(63) + "g", 1, false},
        {"1.0", kShaUpper, 1, true},
        {"one", kSha, 1, false},
        {"1.4.2-beta.1", kSha, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleUpdate::IsWellFormed(c.version, c.sha, c.size), c.ok)
            << c.version.toStdString() << c.size;
}

TEST(ConsoleUpdateTest, DeltaListsAndCoverage)
{
    TestReleaseKey key;
    const QString sha2 = QString(64, u'b');
    const QList<ConsoleUpdateDelta> deltas = {{"1.1.0", sha2, 10}, {"1.0.0", kSha, 20}};
    // The deltas are signed together with the version and digest of the full package they lead to,
    // so this signature belongs to release 1.2.0 with digest kSha and to this list.
    const QString deltasSignature = key.Sign(ConsoleUpdate::DeltasPayload("1.2.0", kSha, deltas));
    // Takes the list and its signature separately, so a test can pair a signature with a list
    // other than the one it was made for. The main signature is made anew each time and stays
    // valid.
    auto withDeltas = [&](const QByteArray& list, const QString& signature) {
        return Manifest(key, "1.2.0", kSha, 100,
                        ",\"deltas\":" + list + ",\"deltasSignature\":\"" + signature.toUtf8() + "\"");
    };
    const QByteArray list = "[{\"version\":\"1.1.0\",\"sha256\":\"" + sha2.toUtf8() +
                            "\",\"size\":10},{\"version\":\"1.0.0\",\"sha256\":\"" + kSha.toUtf8() +
                            "\",\"size\":20}]";
    const auto manifest = ConsoleUpdate::TryParse(withDeltas(list, deltasSignature));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(ConsoleUpdate::HasValidDeltas(*manifest, {key.PublicKeyLine()}));
    // Covering one of the two signed deltas is enough: the list asked about may be a part of the
    // signed one. An entry must agree in size too, so 11 instead of 10 fails, and an empty list
    // counts as not covered.
    EXPECT_TRUE(ConsoleUpdate::CoversDeltas(*manifest, {{"1.1.0", sha2.toUpper(), 10}}));
    EXPECT_FALSE(ConsoleUpdate::CoversDeltas(*manifest, {{"1.1.0", sha2, 11}}));
    EXPECT_FALSE(ConsoleUpdate::CoversDeltas(*manifest, {}));

    // Without its signature, or with an entry missing a member, the manifest has no deltas but still
    // verifies.
    for (const QByteArray& document :
         {Manifest(key, "1.2.0", kSha, 100, ",\"deltas\":" + list),
          withDeltas("[{\"version\":\"1.1.0\",\"size\":10}]", deltasSignature)}) {
        const auto plain = ConsoleUpdate::TryParse(document);
        ASSERT_TRUE(plain);
        // The main signature does not include the deltas, so dropping an unusable list leaves the
        // full package verifiable. A client can then still update without deltas.
        EXPECT_FALSE(plain->Deltas());
        EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(*plain, {key.PublicKeyLine()}));
        EXPECT_TRUE(ConsoleUpdate::HasValidSignature(*plain, {key.PublicKeyLine()}));
    }

    // Nine entries, 1.0.0 to 1.0.8, each complete in itself. The conditional comma keeps the JSON
    // readable, so the document is not refused for its syntax.
    QByteArray nine = "[";
    for (int i = 0; i < 9; ++i)
        nine += QByteArray(i ? "," : "") + "{\"version\":\"1.0." + QByteArray::number(i) +
                "\",\"sha256\":\"" + kSha.toUtf8() + "\",\"size\":1}";
    for (const QByteArray& bad : {nine + "]", QByteArray("[]")}) {
        const auto parsed = ConsoleUpdate::TryParse(withDeltas(bad, deltasSignature));
        // Both the nine-entry and the empty list are read without error; the refusal comes later,
        // from HasValidDeltas.
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(*parsed, {key.PublicKeyLine()}));
    }
}

// Readable versions have more than one numeric part and fewer than five. Each part must fit a
// signed 32-bit integer: 2147483648 is one above the largest.
TEST(ConsoleUpdateTest, VersionRule)
{
    // Parts compare as numbers: 10 is greater than 9, although as text "1.10.0" sorts before
    // "1.9.5".
    EXPECT_TRUE(AgentUpdate::IsNewer("1.10.0", "1.9.5"));
    // A missing third part does not make a version older than one that spells it out as zero.
    EXPECT_FALSE(AgentUpdate::IsNewer("1.2", "1.2.0"));
    // An unreadable candidate is not newer, so it is not offered. An unreadable current version
    // gives way to a readable candidate, as the next line shows.
    EXPECT_FALSE(AgentUpdate::IsNewer("newest", "1.0"));
    EXPECT_TRUE(AgentUpdate::IsNewer("1.0", "unknown"));
    // The -1 marks a fourth part that was not given. Suffixes after "-" or "+" are accepted but
    // leave no trace in the parsed value, so 1.4.2-beta.1+Build-7 reads the same as 1.4.2.
    EXPECT_EQ(AgentUpdate::TryParse("2.0.0+build7"), (ReleaseVersion{2, 0, 0, -1}));
    EXPECT_EQ(AgentUpdate::TryParse("1.4.2-beta.1+Build-7"), (ReleaseVersion{1, 4, 2, -1}));
    // A suffix with characters outside the rule would carry them into messages and paths.
    for (const char* bad : {"", " ", "1", "1.2.3.4.5", "1..2", "-1.2", "1.2147483648", "1.a", "1.0.0-../../x",
                            "1.0.0+a/b", "1.0.0-beta 1", "1.0-\n", "2.0.0+\u00e9t\u00e9", "1.0-x\t"})
        EXPECT_FALSE(AgentUpdate::TryParse(QString::fromUtf8(bad))) << bad;
}

TEST(ConsoleUpdateTest, KeyFiles)
{
    // Lines may end in LF or CRLF, surrounding blanks are cut, and empty lines and those starting
    // with "#" are skipped. KEY3 counts although no line end follows it.
    EXPECT_EQ(ReleaseSignature::ParseKeys("# comment\r\n\r\n  KEY1 \r\n#KEY2\nKEY3"),
              (QList<QString>{"KEY1", "KEY3"}));
    const QList<QString> shipped = ConsoleUpdateKeys::Trusted();
    ASSERT_EQ(shipped.size(), 1);
    // A P-256 public key in DER SubjectPublicKeyInfo form with an uncompressed point takes 91
    // bytes, which Base64 turns into 4 * 31 = 124 characters. Checking both lengths catches a key
    // line that was cut or damaged.
    EXPECT_EQ(shipped[0].size(), 124);
    EXPECT_EQ(QByteArray::fromBase64(shipped[0].toLatin1()).size(), 91);
}

} // namespace
