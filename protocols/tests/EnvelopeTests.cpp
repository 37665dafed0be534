/*
 * Pins down the JSON layer under the screen messages, from raw bytes up to a message handed to its
 * reader. JsonValue is tested for syntax, numbers and lookup; Envelope and AgentMessage add the
 * version and type check on top of it. MessageWriter and CodedText cover the way out, and their
 * output is parsed again to show that both directions agree. Larger rule sets are tables of input
 * and expected result, with the input or value printed on failure so that the broken case can be
 * found. The tests share no state and can run in any order.
 */
#include "core/Errors.h"
#include "protocols/AgentMessage.h"
#include "protocols/CodedTextJson.h"
#include "protocols/JsonValue.h"
#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"
#include "protocols/ScreenFeedback.h"
#include "protocols/ScreenLayoutProtocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Tarnivex::Contracts::Screen;
using Tarnivex::Localization::CodedText;

namespace {

// Builds the view from pointer and length, since a string_view need not end in a zero byte. The
// default type "x" keeps the acceptance table short.
std::optional<JsonValue> Read(std::string_view json, std::string_view type = "x")
{
    return Envelope::TryRead(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())), type);
}

// AppendFraction adds to the string it is given, so an empty one is passed in and ends up holding
// just the number's text.
std::string Fraction(double value)
{
    std::string out;
    AppendFraction(out, value);
    return out;
}

} // namespace

TEST(JsonValue, StrictSyntaxOfTheFirstValue)
{
    struct Case {
        std::string_view json;
        bool valid;
    };
    // These two bracket the nesting limit: 64 open arrays are accepted and 65 are refused. They
    // are named strings because the table below holds views into them, which would dangle if they
    // were temporaries.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    // Bytes after the first complete value do not matter, which is why a stray second brace or
    // trailing text still passes. Inside that value the grammar is strict: comments, trailing
    // commas, single quotes, leading zeros and raw control characters fail. So do unpaired
    // surrogate escapes and malformed UTF-8, such as a cut sequence, an overlong form, an encoded
    // surrogate or a code point above U+10FFFF.
    const Case cases[] = {
        {R"({"a":1})", true},
        {" \t\r\n{\"a\" : [ 1 , 2 ] }", true},
        {R"({"a":1} trailing {garbage)", true},
        {R"({"a":1}})", true},
        {deep, true},
        {tooDeep, false},
        {R"({"a":1,})", false},
        {R"([1,])", false},
        {R"({"a":1 /* c */})", false},
        {R"(// c
{"a":1})",
         false},
        {R"({'a':1})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":.5})", false},
        {R"({"a":+1})", false},
        {R"({"a":1e})", false},
        {R"({"a":NaN})", false},
        {R"({"a":tru})", false},
        {R"({"a":"\x"})", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00"})", false},
        {R"({"a":"\ud83d\ude00"})", true},
        {"{\"a\":\"\xC3\xA9\"}", true},
        {"{\"a\":\"\xC3\"}", false},
        {"{\"a\":\"\xC0\xAF\"}", false},
        {"{\"a\":\"\xED\xA0\x80\"}", false},
        {"{\"a\":\"\xF4\x90\x80\x80\"}", false},
        {"{\"a\":\"tab\there\"}", false},
        {R"({"a":1)", false},
        {R"({"a")", false},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonValue::Parse(c.json).has_value(), c.valid) << c.json;
    }
    // No delimiter follows the digits, so the number scan has to stop at the length of the view
    // and still count the value as complete.
    const auto number = JsonValue::Parse("12");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->Int32(), 12) << "a number at the very end of the bytes";
}

TEST(JsonValue, NumbersKeepTheirText)
{
    // Limits come in pairs, the largest value that fits and the next one up: 2147483647 and
    // 2147483648 for Int32, 4294967295 and 4294967296 for UInt32, and the same for Int64.
    const auto value = JsonValue::Parse(
        R"({"one":1,"float":1.0,"exp":1e0,"neg":-0,"big":9223372036854775807,"over":9223372036854775808,
            "i32max":2147483647,"i32over":2147483648,"u32":4294967295,"u32over":4294967296,"minus":-1,
            "huge":1e400,"tiny":1e-400,"half":-2.5})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Member("one").Int32(), 1);
    // Integer getters go by how the number is written, not by its value: 1.0 and 1e0 both equal
    // one, yet give no Int32. Double further down still reads 1.0.
    EXPECT_EQ(value->Member("float").Int32(), std::nullopt);
    EXPECT_EQ(value->Member("exp").Int32(), std::nullopt);
    // Minus zero counts as an integer and comes back as plain 0.
    EXPECT_EQ(value->Member("neg").Int32(), 0);
    EXPECT_EQ(value->Member("big").Int64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(value->Member("over").Int64(), std::nullopt);
    EXPECT_EQ(value->Member("i32max").Int32(), 2147483647);
    EXPECT_EQ(value->Member("i32over").Int32(), std::nullopt);
    EXPECT_EQ(value->Member("u32").UInt32(), 4294967295u);
    EXPECT_EQ(value->Member("u32over").UInt32(), std::nullopt);
    // A negative number gives no value instead of wrapping round to 4294967295.
    EXPECT_EQ(value->Member("minus").UInt32(), std::nullopt);
    // 1e400 is valid JSON, so the whole text parses; the getter is what reports that it does not
    // fit a double, with no value instead of infinity.
    EXPECT_EQ(value->Member("huge").Double(), std::nullopt);
    EXPECT_EQ(value->Member("half").Double(), -2.5);
    EXPECT_EQ(value->Member("float").Double(), 1.0);
}

TEST(JsonValue, MembersStringsAndArrays)
{
    const auto value = JsonValue::Parse(
        R"({"t":"a","nested":{"t":"inner"},"t":"b","\u0074e":"escaped name","s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00",
            "list":[1,"two",[3],{"four":4}],"empty":[]})");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->Member("t").StringEquals("b")) << "the last occurrence counts";
    EXPECT_FALSE(value->Member("t").StringEquals("B"));
    EXPECT_TRUE(value->Member("te").StringEquals("escaped name"));
    // Names are case-sensitive: "t" is present and "T" is not.
    EXPECT_FALSE(value->Member("T").Exists());
    // "inner" occurs in the text only as a nested string value, and a lookup must not take a value
    // for a name.
    EXPECT_FALSE(value->Member("inner").Exists());
    EXPECT_EQ(value->Member("s").String(), QString::fromUtf8("\"\\/\b\f\n\r\té😀"));
    // Eight single characters from the quote to the tab, one unit for é and a surrogate pair for
    // the emoji: 8 + 1 + 2 = 11. Counting bytes or code points would give another number.
    EXPECT_EQ(value->Member("s").StringUtf16Length(), 11u);
    EXPECT_EQ(value->Member("s").Utf8String(), std::string("\"\\/\b\f\n\r\té😀"));
    // This string holds escapes, so its raw bytes differ from its text and no plain view is given.
    // The "b" on the next line has none and can be viewed directly.
    EXPECT_EQ(value->Member("s").PlainString(), std::nullopt);
    EXPECT_EQ(value->Member("t").PlainString(), std::string_view("b"));
    // Counts direct elements: the 3 inside the inner array and the member of the object do not add
    // to the four.
    EXPECT_EQ(value->Member("list").Count(), 4u);
    EXPECT_EQ(value->Member("empty").Count(), 0u);
    // Counting something that is not an array gives 0 and is no error.
    EXPECT_EQ(value->Member("t").Count(), 0u);
    std::vector<JsonValue::Kind> kinds;
    // The callback returns true after each element, and the walk then reaches all four in document
    // order.
    value->Member("list").ForEach([&kinds](const JsonValue& element) {
        kinds.push_back(element.Type());
        return true;
    });
    EXPECT_EQ(kinds, (std::vector{JsonValue::Kind::Number, JsonValue::Kind::String, JsonValue::Kind::Array,
                                  JsonValue::Kind::Object}));
    // Looking up a member of a string yields a Missing value, so lookups can be chained without
    // checking every step.
    EXPECT_TRUE(value->Member("t").Member("x").Type() == JsonValue::Kind::Missing);
}

TEST(Envelope, AcceptanceRules)
{
    struct Case {
        std::string_view json;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"v":1,"t":"x"})", true},
        {R"({"t":"x","v":1})", true},
        {R"({"v":1,"t":"x","extra":[1,{"deep":true}]})", true},
        {R"({"v":1,"t":"x"} and then anything)", true},
        {R"({"v":1,"t":"y","t":"x"})", true},
        {R"({"v":1,"t":"x","t":"y"})", false},
        {R"({"v":2,"t":"x"})", false},
        {R"({"v":"1","t":"x"})", false},
        {R"({"v":1.0,"t":"x"})", false},
        {R"({"v":1e0,"t":"x"})", false},
        {R"({"t":"x"})", false},
        {R"({"v":1})", false},
        {R"({"v":1,"t":"X"})", false},
        {R"({"v":1,"t":"x "})", false},
        {R"({"v":1,"t":1})", false},
        {R"({"v":1,"t":"\u0078"})", true},
        {R"([{"v":1,"t":"x"}])", false},
        {R"("x")", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.json).has_value(), c.accepted) << c.json;
    }
}

TEST(Envelope, PreCheck)
{
    // The text is 17 bytes long, so a limit of 17 lets it through and 16 does not: the limit is
    // inclusive.
    EXPECT_TRUE(Envelope::PassesPreCheck("{\"t\":\"clipboard\"}", 17, "\"clipboard\""));
    EXPECT_FALSE(Envelope::PassesPreCheck("{\"t\":\"clipboard\"}", 16, "\"clipboard\""));
    // The word is searched for with its quotes. Without the closing one, "clipboard" would also
    // match the start of "clipboard-image".
    EXPECT_FALSE(Envelope::PassesPreCheck("{\"t\":\"clipboard-image\"}", 100, "\"clipboard\""));
    EXPECT_EQ(Envelope::Bare("wake"), R"({"v":1,"t":"wake"})");
}

TEST(MessageWriter, StrictAndJsonOnlyEscaping)
{
    // A hex escape in a C++ literal takes as many hex digits as follow, so \x01 and \x7f are each
    // followed by a character that is not one.
    const QString text = QString::fromUtf8("a\"b\\c\n\x01<>&'+`é😀\x7f/");
    MessageWriter strict;
    strict.WriteStartObject();
    strict.WriteString("s", text);
    strict.WriteEndObject();
    EXPECT_EQ(strict.Utf8(),
              R"({"s":"a\"b\\c\n\u0001\u003C\u003E\u0026\u0027\u002B\u0060\u00E9\uD83D\uDE00\u007F/"})");

    // JsonOnly escapes the quote, the backslash and the control characters below space, and passes
    // é, the emoji and even DEL through as raw UTF-8.
    MessageWriter json(MessageWriter::Escaping::JsonOnly);
    json.WriteStartObject();
    json.WriteString("s", text);
    json.WriteEndObject();
    EXPECT_EQ(json.Utf8(), "{\"s\":\"a\\\"b\\\\c\\n\\u0001<>&'+`é😀\x7f/\"}");

    // A lone surrogate has no UTF-8 form: it goes out as the replacement character.
    const QChar lone[] = {QChar(0xD800), QChar('x')};
    MessageWriter replaced(MessageWriter::Escaping::JsonOnly);
    // A value can be written at the top level, outside an object. The x behind the surrogate must
    // survive, so one bad unit costs one character and not the rest of the text.
    replaced.WriteStringValue(QStringView(lone, 2));
    EXPECT_EQ(replaced.Utf8(), "\"\xEF\xBF\xBDx\"");
    MessageWriter replacedStrict;
    replacedStrict.WriteStringValue(QStringView(lone, 2));
    EXPECT_EQ(replacedStrict.Utf8(), R"("\uFFFDx")");

    // What the writer escapes, the reader reads back.
    const auto back = JsonValue::Parse(strict.Utf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Member("s").String(), text);
}

TEST(MessageWriter, Fractions)
{
    struct Case {
        double value;
        const char* text;
    };
    // Values are clamped to 0..1, rounded to five decimals and stripped of trailing zeros. So 2.0
    // / 3 gives 0.66667, 0.999996 rounds up to a bare 1, and 0.999994 stays 0.99999. Positive
    // infinity gives 0, not the upper limit 1, because non-finite values are not clamped like
    // large ones.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {-0.1, "0"},
        {1, "1"},
        {1.2, "1"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {1.0 / 3, "0.33333"},
        {2.0 / 3, "0.66667"},
        {0.000005, "0.00001"},
        {0.000004999, "0"},
        {0.999996, "1"},
        {0.99999999999999994, "1"},
        {0.999994, "0.99999"},
        {0.123456789, "0.12346"},
        {0.1, "0.1"},
        {0.00001, "0.00001"},
        {1e-300, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fraction(c.value), c.text) << c.value;
    }
}

TEST(CodedTextJson, ReadsAReasonLikeTryRead)
{
    // The parsed value is dereferenced unchecked, so each text given here must be valid JSON, even
    // where no reason is expected from it.
    const auto read = [](std::string_view json) {
        const auto value = JsonValue::Parse(json);
        return TryReadReason(*value, "code", "reason", "args");
    };
    // A reason needs its text: something other than an object, a code alone, or a text that is a
    // number gives nothing at all.
    EXPECT_EQ(read("[1]"), std::nullopt);
    EXPECT_EQ(read(R"({"code":"x"})"), std::nullopt);
    EXPECT_EQ(read(R"({"reason":5})"), std::nullopt);

    const auto plain = read(R"({"reason":"only a text"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Code(), "");
    EXPECT_EQ(plain->Text(), "only a text");
    EXPECT_EQ(plain->Args(), nullptr);

    const auto mixed = read(R"({"reason":"r","code":"valid_code","args":[1,"b",null,{},"e","f"]})");
    ASSERT_TRUE(mixed && mixed->Args());
    // Four arguments at most are kept, so "f" and "e" fall away. Entries that are not strings
    // become empty and hold their place, which keeps "b" at position 1. QString compares null and
    // empty as equal, so this check does not tell them apart.
    EXPECT_EQ(*mixed->Args(), QStringList({"", "b", "", ""}));

    // The capital letter makes the code invalid. The reason is still accepted, but the code is
    // emptied and the arguments go with it.
    const auto invalid = read(R"({"reason":"r","code":"Invalid","args":["a"]})");
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->Code(), "");
    EXPECT_EQ(invalid->Args(), nullptr);

    // An empty list and a member that is no array both end up as no arguments, a null pointer and
    // not an empty list.
    EXPECT_EQ(read(R"({"reason":"r","code":"c","args":[]})")->Args(), nullptr);
    EXPECT_EQ(read(R"({"reason":"r","code":"c","args":"a"})")->Args(), nullptr);
    const std::string longText = R"({"reason":")" + std::string(301, 'a') + R"("})";
    EXPECT_EQ(read(longText)->Text().size(), 300);
}

TEST(CodedTextJson, WriteGivesTextCodeArguments)
{
    // A member is written before the reason, so Write has to add to an object that is already open
    // and place the comma itself.
    const auto written = [](const CodedText& reason) {
        MessageWriter writer;
        writer.WriteStartObject();
        writer.WriteNumber("v", 1);
        reason.Write(&writer, "reasonCode", "reason", "reasonArgs");
        writer.WriteEndObject();
        return writer.Utf8();
    };
    // Arguments belong to a code; when the code is empty they are not written either.
    EXPECT_EQ(written(CodedText("", "No code", QStringList{"dropped"})), R"({"v":1,"reason":"No code"})");
    EXPECT_EQ(written(CodedText("file_too_large", "Too large")),
              R"({"v":1,"reason":"Too large","reasonCode":"file_too_large"})");
    EXPECT_EQ(written(CodedText("c", "t", QStringList{})), R"({"v":1,"reason":"t","reasonCode":"c"})");
    // A null QString goes out as null and an empty one as "", and the fifth argument is dropped.
    EXPECT_EQ(written(CodedText("c", "t", QStringList{"a", QString(), "", "d", "e"})),
              R"({"v":1,"reason":"t","reasonCode":"c","reasonArgs":["a",null,"","d"]})");
    // The 300-character limit applies to the text and to each argument separately: 301 and 302
    // characters both shrink to 300.
    const std::string cut = written(CodedText("c", QString(301, u'x'), QStringList{QString(302, u'y')}));
    EXPECT_EQ(cut, R"({"v":1,"reason":")" + std::string(300, 'x') + R"(","reasonCode":"c","reasonArgs":[")" +
                       std::string(300, 'y') + R"("]})");

    MessageWriter* none = nullptr;
    try {
        CodedText("c", "t").Write(none, "code", "reason", "args");
        // Reached only if nothing was thrown; FAIL also leaves the test, so the round trip below
        // would then not run.
        FAIL() << "a null writer must throw";
    } catch (const Tarnivex::Core::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "writer");
    }

    // Written and read back, a reason keeps its members.
    const std::string text = written(CodedText("c", "t <é>", QStringList{"a"}));
    const auto back = TryReadReason(*JsonValue::Parse(text), "reasonCode", "reason", "reasonArgs");
    ASSERT_TRUE(back && back->Args());
    EXPECT_EQ(back->Code(), "c");
    EXPECT_EQ(back->Text(), QString::fromUtf8("t <é>"));
    EXPECT_EQ(*back->Args(), QStringList{"a"});
}

TEST(AgentMessage, ReadsTheEnvelopeOnceAndEachReaderTakesOnlyItsType)
{
    struct Case {
        std::string_view json;
        bool valid;
        std::string_view type;
    };
    const Case cases[] = {
        {R"({"v":1,"t":"pong","id":3,"s":[]})", true, "pong"},
        {R"({"t":"la\u0079out","v":1})", true, "layout"},
        {R"({"v":1,"t":""})", true, ""},
        {R"({"v":1.0,"t":"pong"})", false, ""},
        {R"({"v":2,"t":"pong"})", false, ""},
        {R"({"v":1,"t":7})", false, ""},
        {R"({"v":1})", false, ""},
        {R"([{"v":1,"t":"pong"}])", false, ""},
        {R"({"v":1,"t":"pong")", false, ""},
    };
    for (const Case& c : cases) {
        const auto message =
            AgentMessage::Read(QByteArrayView(c.json.data(), static_cast<qsizetype>(c.json.size())));
        EXPECT_EQ(message.IsValid(), c.valid) << c.json;
        EXPECT_EQ(message.Type(), c.type) << c.json;
        // An unreadable message reports an empty type, yet Is("") must be false for it. The third
        // case is the counterpart: a valid message whose type really is empty, for which Is("") is
        // true.
        EXPECT_EQ(message.Is(c.type), c.valid) << c.json;
    }

    // A message read once goes to the reader of its type; the others refuse it and leave their defaults.
    const QByteArray rate = R"({"v":1,"t":"rate","bps":-5,"fps":30})";
    const auto message = AgentMessage::Read(rate);
    SenderRate read;
    EXPECT_TRUE(ScreenFeedback::TryParseRate(message, read));
    // The negative rate is raised to 0 and does not make the message fail.
    EXPECT_EQ(read, (SenderRate{0, 30}));
    // The outputs start with values other than the defaults, so a reader that returned early
    // without resetting them would be caught.
    std::int32_t id = 9;
    std::vector<ScreenClock> clocks{ScreenClock{}};
    std::optional<std::int32_t> interval = 5;
    EXPECT_FALSE(LatencyProtocol::TryParsePong(message, id, clocks, interval));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(clocks.empty());
    EXPECT_FALSE(interval);
    ScreenLayout layout;
    layout.Guide = true;
    EXPECT_FALSE(ScreenLayoutProtocol::TryParseLayout(message, layout));
    EXPECT_EQ(layout, ScreenLayout{});
}
