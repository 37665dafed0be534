/*
 * Tests how a text travels with a machine-readable code and arguments, from raw parts or JSON to
 * the string shown to the user. From and TryRead turn untrusted input into a CodedText or nothing,
 * dropping or cutting what breaks the limits. Render then prefers the catalog entry for the code
 * and falls back to the carried text. The rendering test depends on which text tables are linked
 * into the test program, the others only on their own input.
 */
#include "core/Errors.h"
#include "localization/CodedText.h"
#include "localization/ReceivedTexts.h"
#include "localization/TextCatalog.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Localization;

TEST(CodedText, ValidCodes)
{
    EXPECT_TRUE(CodedText::IsValidCode(u"end_max_duration"));
    EXPECT_TRUE(CodedText::IsValidCode(u"a"));
    // 64 characters is the longest code accepted; 65 is already refused.
    EXPECT_TRUE(CodedText::IsValidCode(QString(64, u'x')));
    EXPECT_FALSE(CodedText::IsValidCode(QString(65, u'x')));
    for (const char* invalid : {"", "End", "with-hyphen", "with space", "é", "dot.ted"}) {
        EXPECT_FALSE(CodedText::IsValidCode(QString::fromUtf8(invalid))) << invalid;
    }
}

TEST(CodedText, FromChecksAndCuts)
{
    // The text is the one part that must be there. A missing text yields no object even with a
    // good code, whereas a bad code below only costs the code and its arguments.
    EXPECT_EQ(CodedText::From("code", std::nullopt, QStringList{"a"}), std::nullopt);

    const auto invalid = CodedText::From("Bad Code", "text", QStringList{"a"});
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->Code(), "");
    EXPECT_EQ(invalid->Args(), nullptr);

    const auto noCode = CodedText::From(std::nullopt, QString(400, u'a'), std::nullopt);
    ASSERT_TRUE(noCode);
    EXPECT_EQ(noCode->Text().size(), 300);

    // Five arguments go in and four come out, so "e" is lost. The first is cut from 301 to 300
    // characters, and the null string at index 1 becomes an empty, non-null one.
    QStringList many{QString(301, u'b'), QString(), "c", "d", "e"};
    const auto cut = CodedText::From("code", "text", many);
    ASSERT_TRUE(cut && cut->Args());
    EXPECT_EQ(cut->Args()->size(), 4);
    EXPECT_EQ(cut->Args()->at(0).size(), 300);
    EXPECT_FALSE(cut->Args()->at(1).isNull());
    EXPECT_EQ(cut->ToString(), "text");

    EXPECT_EQ(CodedText::From("code", "text", QStringList{})->Args(), nullptr);

    // A character outside the basic plane counts as two code units; the cut keeps the first 300 units,
    // one fewer rather than half of such a character.
    const QString emoji = QString(299, u'a') + QString::fromUtf8("😀");
    EXPECT_EQ(CodedText::From("c", emoji, std::nullopt)->Text(), QString(299, u'a'));
    // 298 letters plus the two units of the emoji make exactly 300, so the emoji stays whole and
    // only the "b" falls away.
    const QString fits = QString(298, u'a') + QString::fromUtf8("😀") + "b";
    EXPECT_EQ(CodedText::From("c", fits, std::nullopt)->Text(), QString(298, u'a') + QString::fromUtf8("😀"));

    const CodedText a("c", "t"), b("c", "t");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Arguments are compared by list object, not by content: a copy equals its source, while a
    // second From call with the same strings does not.
    const CodedText withArgs = *cut;
    EXPECT_EQ(withArgs, *cut) << "copies share the argument list";
    EXPECT_FALSE(*CodedText::From("code", "text", many) == *cut) << "other list objects";
}

TEST(CodedText, TryRead)
{
    const auto read = [](const char* json) {
        return CodedText::TryRead(QJsonDocument::fromJson(json).object().value("r"), u"code", u"reason",
                                  u"args");
    };
    EXPECT_EQ(read(R"({"r": 5})"), std::nullopt);
    EXPECT_EQ(read(R"({"r": {"code": "x"}})"), std::nullopt);
    EXPECT_EQ(read(R"({"r": {"reason": 1}})"), std::nullopt);

    // The number 3 and the null become empty strings instead of being skipped, so that every later
    // argument would keep its index.
    const auto full =
        read(R"({"r": {"reason": "Too long", "code": "end_max_duration", "args": ["8", 3, null]}})");
    ASSERT_TRUE(full && full->Args());
    EXPECT_EQ(full->Code(), "end_max_duration");
    EXPECT_EQ(*full->Args(), QStringList({"8", "", ""}));

    const auto badCode = read(R"({"r": {"reason": "r", "code": "Bad", "args": ["8"]}})");
    ASSERT_TRUE(badCode);
    EXPECT_EQ(badCode->Code(), "");
    EXPECT_EQ(badCode->Args(), nullptr);

    const auto emptyArgs = read(R"({"r": {"reason": "r", "code": "ok", "args": []}})");
    ASSERT_TRUE(emptyArgs);
    EXPECT_EQ(emptyArgs->Args(), nullptr);

    const auto argsNotArray = read(R"({"r": {"reason": "r", "code": "ok", "args": "8"}})");
    ASSERT_TRUE(argsNotArray);
    EXPECT_EQ(argsNotArray->Args(), nullptr);
}

TEST(ReceivedTexts, RendersThroughTheCodeCatalogs)
{
    EXPECT_THROW(ReceivedTexts::Render(static_cast<const CodedText*>(nullptr)),
                 Tarnivex::Core::ArgumentError);
    EXPECT_EQ(ReceivedTexts::Render(CodedText("", "The agent's own words", QStringList{"x"})),
              "The agent's own words");
    EXPECT_EQ(ReceivedTexts::Render(CodedText("no_such_code_anywhere", "fallback")), "fallback");
    // The catalog wording can only be checked where the CodeTexts table is present. Without an
    // argument for the hours the entry cannot be filled, so the carried text is used instead.
    if (TextTable::Find(u"CodeTexts") != nullptr) {
        EXPECT_EQ(ReceivedTexts::Render(CodedText("end_max_duration", "fallback", QStringList{"8"})),
                  "Maximum duration reached (8 h)");
        EXPECT_EQ(ReceivedTexts::Render(CodedText("end_max_duration", "fallback")), "fallback");
    }
}
