/*
 * Covers the formatting helpers beneath the translated texts: placeholder filling, the choice
 * between singular and plural, and file sizes. FormatText receives its locale as a parameter,
 * while Plural (when no culture is passed) and FileSize follow the language last applied through
 * CurrentLanguage. That language is shared by the whole process, so tests that change it hold an
 * EnglishAfterwards object to put English back.
 */
#include "core/Errors.h"
#include "localization/CurrentLanguage.h"
#include "localization/FileSize.h"
#include "localization/FormatError.h"
#include "localization/Plural.h"
#include "localization/TextFormat.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Localization;

namespace {

// Restores English in its destructor, so this also happens when a fatal assertion leaves the test
// early.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

// Fills a format with the C locale unless told otherwise, which keeps the results independent of
// the machine. The span only borrows the arguments; they live until the end of the calling
// expression, long enough for the call.
QString Fill(const char* format, std::initializer_list<TextArg> args, const QLocale& locale = QLocale::c())
{
    return FormatText(QString::fromUtf8(format), std::span<const TextArg>(args.begin(), args.size()), locale);
}

} // namespace

TEST(TextFormat, CompositeFormat)
{
    EXPECT_EQ(Fill("{0} Retrying in {1} s.", {"No answer.", 5}), "No answer. Retrying in 5 s.");
    EXPECT_EQ(Fill("{1}, then {0}, then {1}", {"a", "b"}), "b, then a, then b");
    EXPECT_EQ(Fill("{{literal}} {0}", {12}), "{literal} 12");
    // Halves are rounded away from zero, not to the nearest even digit: 42.5 gives 43, -2.5 gives
    // -3, and 1.25 with one decimal gives 1.3.
    EXPECT_EQ(Fill("{0:0} %", {42.5}), "43 %");
    EXPECT_EQ(Fill("{0:0}", {-2.5}), "-3");
    EXPECT_EQ(Fill("{0:0.#}", {1.25}), "1.3");
    EXPECT_EQ(Fill("{0:0.00}", {2.0}), "2.00");
    // A positive width pads on the left and a negative one on the right, here both to four
    // characters.
    EXPECT_EQ(Fill("[{0,4}|{1,-4}]", {7, "ab"}), "[   7|ab  ]");
    EXPECT_EQ(Fill("{0}", {1234567}), "1234567");
    EXPECT_EQ(Fill("{0}", {1.5}, QLocale("de-DE")), "1,5");
    EXPECT_EQ(Fill("{0:0}", {"text ignores the pattern"}), "text ignores the pattern");
    EXPECT_EQ(Fill("no placeholders", {}), "no placeholders");
    for (const char* malformed : {"{0", "{a}", "}", "{0:0", "{}", "{0,}"}) {
        EXPECT_THROW(Fill(malformed, {1}), FormatError) << malformed;
    }
    // Well-formed, but index 1 has no argument when only one is passed; this too is a FormatError.
    EXPECT_THROW(Fill("{1}", {1}), FormatError);
}

TEST(Plural, ChoosesByLanguageRule)
{
    // French treats 0 as singular, the other languages do not. The sign plays no part, so -1
    // counts as one, and an unknown language such as "xx" follows the English rule.
    const struct {
        qint64 count;
        const char* culture;
        bool singular;
    } cases[] = {
        {0, "fr", true},  {0, "fr-CH", true}, {0, "en", false}, {0, "de", false}, {0, "it", false},
        {1, "en", true},  {-1, "de", true},   {-1, "fr", true}, {2, "fr", false}, {-2, "fr", false},
        {2, "en", false}, {0, "xx", false},   {1, "xx", true},  {0, "", false},
    };
    for (const auto& c : cases) {
        const QString result = Plural::Format(c.count, "one {0}", "other {0}", QString::fromUtf8(c.culture));
        EXPECT_EQ(result, (c.singular ? "one " : "other ") + QString::number(c.count))
            << c.count << c.culture;
    }
    EXPECT_EQ(Plural::Format(1, "a single minute", "{0} minutes"), "a single minute");
    EXPECT_EQ(Plural::Format(1234567, "x", "{0} items"), "1234567 items");
    // A null form is refused even when the count would not select it, as the second call shows
    // with a count of 1.
    EXPECT_THROW(Plural::Format(1, QString(), "x"), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(Plural::Format(1, "x", QString()), Tarnivex::Core::ArgumentError);
}

TEST(Plural, DefaultsToTheAppliedLanguage)
{
    EnglishAfterwards restore;
    EXPECT_EQ(Plural::Format(0, "one", "other"), "other");
    CurrentLanguage::Apply(AppLanguage::French());
    EXPECT_EQ(Plural::Format(0, "one", "other"), "one");
}

TEST(FileSize, Table)
{
    EnglishAfterwards restore;
    // The unit is chosen from the byte count before rounding, so 1048575 bytes stay in KB and show
    // as 1024 KB. KB and MB round to one decimal, GB to two: 5368710 bytes over 1 GB is just above
    // 0.005 and gives 1.01. GB is the largest unit, hence 1024 GB.
    const struct {
        qint64 bytes;
        const char* english;
        const char* french; // with "." standing for the formatting culture's decimal separator
    } cases[] = {
        {0, "0 B", "0 o"},
        {1023, "1023 B", "1023 o"},
        {1024, "1 KB", "1 Ko"},
        {1536, "1.5 KB", "1.5 Ko"},
        {1280, "1.3 KB", "1.3 Ko"},
        {1048575, "1024 KB", "1024 Ko"},
        {1048576, "1 MB", "1 Mo"},
        {5 * 1048576 + 52429, "5.1 MB", "5.1 Mo"},
        {1073741824, "1 GB", "1 Go"},
        {1610612736, "1.5 GB", "1.5 Go"},
        {1073741824LL + 5368710, "1.01 GB", "1.01 Go"},
        {1099511627776LL, "1024 GB", "1024 Go"},
        {-5, "-5 B", "-5 o"},
    };
    CurrentLanguage::Apply(AppLanguage::English());
    // The separator comes from the formatting culture, which can differ from the display language,
    // so the expected strings are adapted to it. It must be read after Apply.
    const QString englishPoint = CurrentLanguage::FormatLocale().decimalPoint();
    for (const auto& c : cases) {
        EXPECT_EQ(FileSize::Format(c.bytes), QString::fromUtf8(c.english).replace(".", englishPoint))
            << c.bytes;
    }
    CurrentLanguage::Apply(AppLanguage::French());
    const QString frenchPoint = CurrentLanguage::FormatLocale().decimalPoint();
    for (const auto& c : cases) {
        EXPECT_EQ(FileSize::Format(c.bytes), QString::fromUtf8(c.french).replace(".", frenchPoint))
            << c.bytes;
    }
}
