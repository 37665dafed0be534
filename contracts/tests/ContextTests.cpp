// The serialization context's reading and writing rules, shown on the records that exercise them.

#include "contracts/AppJsonContext.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/DeviceContracts.h"
#include "contracts/SignInContracts.h"
#include "contracts/StoreFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>

using namespace Tarnivex::Contracts;

namespace {

template <class T> std::string WriteText(const T& value)
{
    return AppJsonContext::Write(value).toStdString();
}

// Reads and writes back, so a test can compare the normalized text with its input.
template <class T>
std::string ReadWrite(const char* json, const JsonReadOptions& options = AppJsonContext::Options())
{
    const auto value = AppJsonContext::Read<T>(QByteArrayView(json), options);
    // Reading a record gives an optional, empty for a top-level null, while other types come back
    // as themselves. The branch must be chosen at compile time because the two results are used
    // differently.
    if constexpr (IsJsonRecord<T>) {
        return value ? WriteText(*value) : "null";
    } else {
        return WriteText(value);
    }
}

// Depth counts the arrays: Nested(3) is "[[[]]]", the innermost being empty.
std::string Nested(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

// The expected texts also fix the order of the members. A missing text is written as null and a
// missing flag as false; none is left out.
TEST(AppJsonContext, EmptyObjectGivesEveryDefaultAndWritesEveryMember)
{
    EXPECT_EQ(
        ReadWrite<LoginRequest>("{}"),
        R"({"email":null,"password":null,"twoFactorCode":null,"recoveryCode":null,"deviceName":null,)"
        R"("rememberMe":false,"twoFactorMethod":null,"supportsEmailCode":false,"supportsSecurityKey":false,)"
        R"("securityKey":null})");
    // A default QUuid is a value, not an absence, so it is written as zeros while the null texts
    // beside it become null.
    const AppUserProfile profile(QUuid(), {}, {}, {}, {}, QUuid(), {});
    EXPECT_EQ(
        WriteText(profile),
        R"({"id":"00000000-0000-0000-0000-000000000000","displayName":null,"email":null,"role":null,)"
        R"("roleLabel":null,"organizationId":"00000000-0000-0000-0000-000000000000","organizationName":null,)"
        R"("preferredLanguage":null,"fromDirectory":false})");
    EXPECT_EQ(WriteText(LogoutRequest(QString())), R"({"refreshToken":null})");
}

TEST(AppJsonContext, MemberNamesMatchWithoutRegardToCase)
{
    for (const char* json :
         {R"({"refreshToken":"t"})", R"({"RefreshToken":"t"})", R"({"REFRESHTOKEN":"t"})"}) {
        const auto r = AppJsonContext::Read<RefreshRequest>(QByteArrayView(json));
        // Asserted rather than expected, because the next line dereferences the optional.
        ASSERT_TRUE(r) << json;
        EXPECT_EQ(r->RefreshToken(), QStringLiteral("t")) << json;
    }
    // Two spellings in one object, one of them with an explicit null, which must leave the text
    // null and not empty.
    const auto p = AppJsonContext::Read<AppUserProfile>(R"({"FromDirectory":true,"EMAIL":null})");
    EXPECT_TRUE(p->FromDirectory());
    EXPECT_TRUE(p->Email().isNull());
}

// The reader must pass over whole nested values to reach refreshToken. The member after it is
// unknown to this record too, so skipping has to work on both sides.
TEST(AppJsonContext, UnknownMembersAreSkippedAtAnyDepth)
{
    const auto r = AppJsonContext::Read<LogoutRequest>(
        R"({"extra":{"a":[1,{"b":[null,"x"]}],"c":{}},"n":1.5,"refreshToken":"kept","isUnattended":true})");
    EXPECT_EQ(r->RefreshToken(), QStringLiteral("kept"));
}

// The first pair repeats one exact name. In the second the names differ in case, so they are two
// separate keys in the object but the same record member, and the later key must still win.
TEST(AppJsonContext, TheLaterOfTwoEqualNamesWins)
{
    EXPECT_EQ(
        AppJsonContext::Read<RefreshRequest>(R"({"refreshToken":"a","refreshToken":"b"})")->RefreshToken(),
        QStringLiteral("b"));
    EXPECT_EQ(
        AppJsonContext::Read<RefreshRequest>(R"({"RefreshToken":"a","refreshtoken":"b"})")->RefreshToken(),
        QStringLiteral("b"));
}

// For a count of 3 the text is {"m3":0,"m2":1,"m1":2,"m2":"later","m1":{"x":1,"x":2}}. It must be
// kept as m3, m2, m1, with m2 and m1 holding their later values in their first places.
TEST(AppJsonContext, ObjectsKeepMemberOrderAndARepeatedNameTakesItsFirstPlace)
{
    // Small objects and objects large enough to be indexed follow the same rule.
    for (const int count : {3, 300'000}) {
        std::string json = "{";
        for (int i = 0; i < count; ++i) {
            // The numbers in the names count down, so an object that sorted its keys would give m1
            // first and fail the order check.
            json += "\"m" + std::to_string(count - i) + "\":" + std::to_string(i) + ",";
        }
        json += R"("m2":"later","m1":{"x":1,"x":2}})";
        const JsonNode node = ParseJson(std::string_view(json));
        // The two repeated names replace values and add no members, so the size stays at count.
        ASSERT_EQ(node.size(), static_cast<std::size_t>(count)) << count;
        int i = 0;
        for (const auto& [name, value] : node.items()) {
            ASSERT_EQ(name, "m" + std::to_string(count - i)) << count;
            ++i;
        }
        // The first member is not repeated and must keep its 0.
        EXPECT_EQ(node.at("m" + std::to_string(count)), 0) << count;
        EXPECT_EQ(node.at("m2"), "later") << count;
        // The repeated x shows that the rule also holds for an inner object.
        EXPECT_EQ(node.at("m1").dump(), R"({"x":2})") << count;
        EXPECT_EQ(std::prev(node.end()).key(), "m1") << count;
    }
    // A record read among many unknown members finds its own.
    std::string json = "{";
    // The wanted member comes last, after 50,000 names that match nothing.
    for (int i = 0; i < 50'000; ++i) {
        json += "\"u" + std::to_string(i) + "\":null,";
    }
    json += R"("refreshToken":"kept"})";
    EXPECT_EQ(AppJsonContext::Read<RefreshRequest>(QByteArrayView(json.data(), qsizetype(json.size())))
                  ->RefreshToken(),
              QStringLiteral("kept"));
}

TEST(AppJsonContext, NumbersFromStringsOnlyWithTheContextOptions)
{
    const auto s = AppJsonContext::Read<SessionFile>(R"({"version":"1"})");
    EXPECT_EQ(s->Version(), 1);
    // Accepting numbers in strings does not extend to null: a plain integer member has no absent
    // state.
    EXPECT_THROW(AppJsonContext::Read<SessionFile>(R"({"version":null})"), JsonError);
    // The text read a few lines above is refused here; only the options differ.
    EXPECT_THROW(AppJsonContext::Read<SessionFile>(R"({"version":"1"})", AppJsonContext::HubPayloadOptions()),
                 JsonError);
    EXPECT_EQ(
        AppJsonContext::Read<TokenResponse>(R"({"accessTokenExpiresIn":"900"})")->AccessTokenExpiresIn(),
        900);
    EXPECT_EQ(AppJsonContext::Read<RecordingAppendResponse>(R"({"size":"1048576"})")->Size(), 1048576);
    // The option applies to doubles as well, through DoubleFromText.
    EXPECT_EQ(AppJsonContext::Read<RelayStatusDto>(R"({"fill":"0.75"})")->Fill(), 0.75);
}

// A member is read from an integer token or from a string holding just an integer. Two
// neighbouring limits are covered: -2147483648 is the smallest int and reads, 2147483648 is one
// above the largest and throws. 3.0 is refused though its value is whole, because the form of the
// token decides.
TEST(AppJsonContext, IntegerForms)
{
    struct Case {
        const char* json;
        bool reads;
        int value;
    };
    for (const Case c :
         {Case{R"({"position":3})", true, 3}, Case{R"({"position":"3"})", true, 3},
          Case{R"({"position":"+3"})", true, 3}, Case{R"({"position":-2147483648})", true, INT_MIN},
          Case{R"({"position":2.5})", false, 0}, Case{R"({"position":3.0})", false, 0},
          Case{R"({"position":"2.5"})", false, 0}, Case{R"({"position":" 3"})", false, 0},
          Case{R"({"position":2147483648})", false, 0}, Case{R"({"position":true})", false, 0},
          Case{R"({"position":"0x10"})", false, 0}, Case{R"({"position":null})", false, 0}}) {
        // The value field is meaningless for refused forms and is not looked at.
        if (c.reads) {
            EXPECT_EQ(AppJsonContext::Read<DeviceTabDto>(QByteArrayView(c.json))->Position(), c.value)
                << c.json;
        } else {
            EXPECT_THROW(AppJsonContext::Read<DeviceTabDto>(QByteArrayView(c.json)), JsonError) << c.json;
        }
    }
    // 64-bit members keep every digit; the same value does not fit a 32-bit member.
    EXPECT_EQ(ReadWrite<RecordingStartResponse>(
                  R"({"recordingId":"00000000-0000-0000-0000-000000000001","maxBytes":9007199254740993})"),
              R"({"recordingId":"00000000-0000-0000-0000-000000000001","maxBytes":9007199254740993})");
    // The number 5000000000 is above 2147483647, so it must throw and not be cut to its low 32
    // bits.
    EXPECT_THROW(AppJsonContext::Read<RelayStatusDto>(R"({"activeAssistances":5000000000})"), JsonError);
    // This is 2^63, one more than the largest qint64. It still fits the parser's unsigned type, so
    // the refusal has to come from the range check.
    EXPECT_THROW(AppJsonContext::Read<RecordingAppendResponse>(R"({"size":9223372036854775808})"), JsonError);
}

// The named values are read from strings under the context's options but not under the hub payload
// options. They are matched by exact case, so "nan" is refused.
TEST(AppJsonContext, Doubles)
{
    EXPECT_TRUE(std::isnan(AppJsonContext::Read<double>(R"("NaN")")));
    EXPECT_EQ(AppJsonContext::Read<double>(R"("-Infinity")"), -INFINITY);
    // NaN can be read but not written. Only JsonWriteError satisfies this, so the read inside must
    // succeed first.
    EXPECT_THROW(AppJsonContext::Write(AppJsonContext::Read<double>(R"("NaN")")), JsonWriteError);
    EXPECT_THROW(AppJsonContext::Read<double>(R"("nan")"), JsonError);
    // Overflow is refused in both forms, inside a string here and as a bare number next, and does
    // not become infinity.
    EXPECT_THROW(AppJsonContext::Read<double>(R"("1e400")"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<double>("1e400"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<double>("null"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<double>(R"("NaN")", AppJsonContext::HubPayloadOptions()), JsonError);
    EXPECT_EQ(ReadWrite<double>("0.1"), "0.1");
    // The value is kept, not its spelling: 1E2 comes back as 100.
    EXPECT_EQ(ReadWrite<double>("1E2"), "100");
    // Negative zero keeps its sign through a write and a read (the contracts fuzzer's case: "-0" read back as
    // the integer 0, which then wrote as "0").
    EXPECT_EQ(AppJsonContext::Write(-0.0), "-0.0");
    EXPECT_EQ(ReadWrite<double>("-0.0"), "-0.0");
    // The exponent makes this a floating-point token, so the sign survives, unlike the bare -0
    // below.
    EXPECT_EQ(ReadWrite<double>("-0e5"), "-0.0");
    EXPECT_EQ(ReadWrite<double>("\"-0.0\""), "-0.0");
    // A string goes through DoubleFromText and never becomes an integer node, so "-0" keeps its
    // sign here.
    EXPECT_EQ(ReadWrite<double>("\"-0\""), "-0.0");
    EXPECT_EQ(ReadWrite<double>("-0"), "0"); // an integer zero, which has no sign
    EXPECT_EQ(ReadWrite<double>("0.0"), "0");
    // signbit is needed because -0.0 == 0.0 is true, and a plain comparison would not notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(AppJsonContext::Read<double>(AppJsonContext::Write(-0.0))));
    EXPECT_EQ(ReadWrite<std::optional<double>>("null"), "null");
}

TEST(AppJsonContext, Booleans)
{
    EXPECT_EQ(AppJsonContext::Read<std::optional<bool>>("true"), std::optional<bool>(true));
    EXPECT_EQ(AppJsonContext::Read<std::optional<bool>>("null"), std::nullopt);
    // The option for numbers in strings has no counterpart for booleans, so the text "true" is
    // refused under the context options too.
    EXPECT_THROW(AppJsonContext::Read<std::optional<bool>>(R"("true")"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<bool>("1"), JsonError);
    // An explicit null differs from a missing member: leaving fromDirectory out gives false, while
    // null throws.
    EXPECT_THROW(AppJsonContext::Read<AppUserProfile>(R"({"fromDirectory":null})"), JsonError);
}

// Upper-case digits are read and written back in lower case.
TEST(AppJsonContext, Guids)
{
    EXPECT_EQ(ReadWrite<QUuid>(R"("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")"),
              R"("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")");
    // In order: braces around it, no hyphens, one digit short, an underscore for the last hyphen,
    // a letter that is not hexadecimal, null, and a number.
    for (const char* bad :
         {R"("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}")", R"("0a1b2c3d4e5f60718293a4b5c6d7e8f9")",
          R"("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f")", R"("0a1b2c3d-4e5f-6071-8293_a4b5c6d7e8f9")",
          R"("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg")", "null", "12"}) {
        EXPECT_THROW(AppJsonContext::Read<QUuid>(QByteArrayView(bad)), JsonError) << bad;
    }
    // Only the optional form accepts the null that is refused above.
    EXPECT_EQ(ReadWrite<std::optional<QUuid>>("null"), "null");
}

TEST(AppJsonContext, DateTimes)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Z is written as +00:00, other offsets are kept, and missing seconds become 00. Trailing
    // zeros of a fraction are dropped, so .5000000 gives .5. Digits after the seventh are cut, not
    // rounded: .123456789 gives .1234567, where rounding would give .1234568. The first and last
    // representable times and the +14:00 offset are accepted limits.
    for (const Case c :
         {Case{R"("2026-03-01T10:15:00Z")", R"("2026-03-01T10:15:00+00:00")"},
          Case{R"("2026-03-01T10:15:00.1234567+01:00")", R"("2026-03-01T10:15:00.1234567+01:00")"},
          Case{R"("2026-03-01T10:15:00.5000000-05:30")", R"("2026-03-01T10:15:00.5-05:30")"},
          Case{R"("2026-03-01T10:15:00.123456789Z")", R"("2026-03-01T10:15:00.1234567+00:00")"},
          Case{R"("2026-03-01T10:15Z")", R"("2026-03-01T10:15:00+00:00")"},
          Case{R"("0001-01-01T00:00:00+00:00")", R"("0001-01-01T00:00:00+00:00")"},
          Case{R"("9999-12-31T23:59:59.9999999+00:00")", R"("9999-12-31T23:59:59.9999999+00:00")"},
          Case{R"("2024-02-29T00:00:00+14:00")", R"("2024-02-29T00:00:00+14:00")"}}) {
        EXPECT_EQ(ReadWrite<DateTimeOffset>(c.in), c.out) << c.in;
    }
    // 2026 is no leap year, so 29 February is refused. The year 1 case looks valid by itself, but
    // midnight at +01:00 is 23:00 UTC on the day before the first representable one. The others
    // include month 13, a blank in place of T, hour 24, an offset above 14 hours, an empty
    // fraction and one of 17 digits.
    for (const char* bad :
         {R"("2026-02-29T00:00:00Z")", R"("2026-13-01T00:00:00Z")", R"("2026-03-01 10:15:00Z")",
          R"("2026-03-01T24:00:00Z")", R"("2026-03-01T10:15:00+15:00")", R"("0001-01-01T00:00:00+01:00")",
          R"("2026-03-01T10:15:00.Z")", R"("2026-03-01T10:15:00.12345678901234567Z")", R"("yesterday")",
          "null", "0"}) {
        EXPECT_THROW(AppJsonContext::Read<DateTimeOffset>(QByteArrayView(bad)), JsonError) << bad;
    }
    // The same instant with another offset is equal; a missing time is the zero time.
    EXPECT_EQ(AppJsonContext::Read<DateTimeOffset>(R"("2026-03-01T10:15:00+01:00")"),
              AppJsonContext::Read<DateTimeOffset>(R"("2026-03-01T09:15:00Z")"));
    // TokenResponse's time is not optional, so leaving it out gives a value and not null.
    EXPECT_EQ(WriteText(AppJsonContext::Read<TokenResponse>("{}")->SessionExpiresAt()),
              R"("0001-01-01T00:00:00+00:00")");
}

TEST(AppJsonContext, StringsKeepNullApartFromEmptyAndRoundTripEveryCharacter)
{
    const auto empty = AppJsonContext::Read<RefreshRequest>(R"({"refreshToken":""})");
    const auto null = AppJsonContext::Read<RefreshRequest>(R"({"refreshToken":null})");
    EXPECT_FALSE(empty->RefreshToken().isNull());
    // Record equality must keep the two apart, though QString's own comparison would call them
    // equal.
    EXPECT_NE(*empty, *null);
    // Escapes are normalized: \/ comes back as a plain slash and the control character stays
    // escaped. The accented letter is written as itself, and the surrogate pair is joined into one
    // character.
    EXPECT_EQ(ReadWrite<QString>(R"("a\"b\\c\/d\n\t\u0001\u00e9\ud83d\ude00")"),
              "\"a\\\"b\\\\c/d\\n\\t\\u0001\u00e9\U0001F600\"");
    EXPECT_EQ(ReadWrite<QString>("null"), "null");
    EXPECT_THROW(AppJsonContext::Read<QString>("12"), JsonError);
    // Half of a surrogate pair stands for no character, so it is refused and not replaced.
    EXPECT_THROW(AppJsonContext::Read<QString>(R"("\ud800")"), JsonError);
    // The byte 0xFF cannot occur in UTF-8.
    EXPECT_THROW(AppJsonContext::Read<QString>("\"\xff\""), JsonError);
}

TEST(AppJsonContext, SyntaxTheReaderRefuses)
{
    // Texts with a NUL inside are built with an explicit length; without it the std::string would
    // end at the NUL and the case would test only the part before it. Nested(65) opens one level
    // more than the deepest text accepted below.
    for (const std::string& bad :
         {std::string(R"({"a":1,})"), std::string("[1,]"), std::string("{/*c*/}"), std::string("{} // c"),
          std::string(R"({"a":1} x)"), std::string(""), std::string("{'a':1}"), std::string("[NaN]"),
          Nested(65), std::string("{}\0", 3), std::string("{}\0{\"x\":1}", 10),
          std::string("{\"a\0\":1}", 8)}) {
        EXPECT_THROW(AppJsonContext::Read<PinFile>(QByteArrayView(bad.data(), bad.size())), JsonError) << bad;
    }
    // The library stops at a NUL byte: what follows it must not be ignored.
    EXPECT_THROW(AppJsonContext::Read<int>(QByteArrayView("1\0xyz", 5)), JsonError);
    // Trailing blanks are the counterpart of the case above: spaces, tabs and line ends may follow
    // a value, other bytes may not.
    EXPECT_EQ(AppJsonContext::Read<int>(QByteArrayView("1 \t\r\n", 5)), 1);
    // The object is one level and the arrays are 63, so 64 levels in all must still be read.
    const std::string deep = "{\"x\":" + Nested(63) + "}";
    EXPECT_NO_THROW(AppJsonContext::Read<PinFile>(QByteArrayView(deep.data(), deep.size())));
}

TEST(AppJsonContext, TopLevelNullAndBareArrays)
{
    // A top-level null is no error: a record gives an empty optional, and a list gives a null
    // pointer.
    EXPECT_FALSE(AppJsonContext::Read<LoginRequest>("null"));
    EXPECT_EQ(AppJsonContext::Read<List<std::optional<DeviceDto>>>("null"), nullptr);
    const auto devices = AppJsonContext::Read<List<std::optional<DeviceDto>>>(R"([{"name":"a"},null,{}])");
    ASSERT_EQ(devices->size(), 3u);
    EXPECT_EQ((*devices)[0]->Name(), QStringLiteral("a"));
    // The null element is an absent record, while the {} after it is a present one with defaults.
    // Both keep their place, hence the size of 3.
    EXPECT_FALSE((*devices)[1]);
    EXPECT_THROW(AppJsonContext::Read<List<std::optional<DeviceDto>>>("{}"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<LoginRequest>("[]"), JsonError);
    // The elements here are plain GUIDs and not optionals, so a null among them throws.
    EXPECT_THROW(AppJsonContext::Read<List<QUuid>>("[null]"), JsonError);
}

TEST(AppJsonContext, TypeLookupByRunTimeType)
{
    // An exact count, so registering or removing a type has to change this number too.
    EXPECT_EQ(AppJsonContext::CatalogueSize(), 111u);
    const JsonTypeInfo& info = AppJsonContext::TypeInfo<LogoutRequest>();
    EXPECT_EQ(info.FullName, "Tarnivex::Contracts::LogoutRequest");
    EXPECT_EQ(info.Name, "LogoutRequest");
    // The name of a list type leaves out the optional around its elements.
    EXPECT_EQ(AppJsonContext::TypeInfo<List<std::optional<DeviceDto>>>().Name, "ListDeviceDto");
    const LogoutRequest request(QStringLiteral("t"));
    // JsonTypeInfo is not a template, so the value goes in by address and comes back from Read
    // inside a std::any.
    EXPECT_EQ(info.Write(&request).toStdString(), R"({"refreshToken":"t"})");
    // any_cast needs the exact stored type, which is the optional and not the bare record.
    const auto back = std::any_cast<std::optional<LogoutRequest>>(info.Read(R"({"refreshToken":"t"})", {}));
    EXPECT_EQ(back, request);
    try {
        AppJsonContext::TypeInfo(typeid(std::vector<int>));
        // Reached only if the lookup does not throw, which would otherwise let the test pass
        // unnoticed.
        FAIL();
    } catch (const JsonNotSupportedError& e) {
        // The whole message is compared, including the readable type name with its default
        // allocator spelled out.
        EXPECT_EQ(std::string(e.what()),
                  "Type std::vector<int, std::allocator<int> > absent d'AppJsonContext : l'y ajouter.");
    }
    // GetTypeInfo answers an unregistered type with a null pointer, where TypeInfo throws.
    EXPECT_EQ(AppJsonContext::GetTypeInfo(typeid(float)), nullptr);
}
