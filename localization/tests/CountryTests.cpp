/*
 * Pins down the country table: its size, order and field shapes, a few full rows, and the lookup
 * by code. The first test walks the whole list, so a faulty row shows up wherever it stands. The
 * others go through Find, which returns a pointer into the data or null, and then compare names,
 * the calling code and the printed form.
 */
#include "localization/Countries.h"

#include "QtPrinters.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Tarnivex::Localization;

TEST(Countries, TableOfTwoHundredFiftyInCodeOrder)
{
    const QList<Country>& all = Countries::All();
    ASSERT_EQ(all.size(), 250);
    // Calling codes are stored as bare digits without a plus sign, one to three of them.
    static const QRegularExpression calling(QStringLiteral("^[0-9]{1,3}$"));
    QSet<QString> ones;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Country& c = all[i];
        EXPECT_EQ(c.Code.size(), 2);
        EXPECT_EQ(c.Code, c.Code.toUpper());
        // The strict comparison proves two things at once: the rows are sorted by code, and no
        // code occurs twice.
        if (i > 0) {
            EXPECT_LT(all[i - 1].Code, c.Code);
        }
        EXPECT_TRUE(calling.match(c.CallingCode).hasMatch()) << c.Code.toStdString();
        EXPECT_FALSE(c.English.isEmpty() || c.French.isEmpty() || c.German.isEmpty() || c.Italian.isEmpty())
            << c.Code.toStdString();
        if (c.CallingCode == u"1") {
            ones.insert(c.Code);
        }
    }
    // Comparing whole sets catches both a territory that lost calling code 1 and one that gained
    // it by mistake. A territory whose longer prefix starts with 1 is therefore stored as plain
    // "1", as with AG.
    EXPECT_EQ(ones,
              QSet<QString>({"AG", "AI", "AS", "BB", "BM", "BS", "CA", "DM", "DO", "GD", "GU", "JM", "KN",
                             "KY", "LC", "MP", "MS", "PR", "SX", "TC", "TT", "UM", "US", "VC", "VG", "VI"}));
}

TEST(Countries, TellingRows)
{
    // Rows whose names are easily confused or mangled: the two Congos, accented capitals, the
    // typographic apostrophe in "Côte d’Ivoire", and the Italian "eSwatini" with its small first
    // letter.
    const struct {
        const char* code;
        Country expected;
    } rows[] = {
        {"AQ", {"AQ", "672", "Antarctica", "Antarctique", "Antarktis", "Antartide"}},
        {"BV", {"BV", "47", "Bouvet Island", "Île Bouvet", "Bouvetinsel", "Isola Bouvet"}},
        {"CD",
         {"CD", "243", "Congo (DRC)", "Congo (République démocratique du)", "Kongo-Kinshasa",
          "Congo - Kinshasa"}},
        {"CG", {"CG", "242", "Congo", "Congo", "Kongo-Brazzaville", "Congo-Brazzaville"}},
        {"CI", {"CI", "225", "Côte d’Ivoire", "Côte d’Ivoire", "Côte d’Ivoire", "Costa d’Avorio"}},
        {"KR", {"KR", "82", "Korea", "Corée du Sud", "Südkorea", "Corea del Sud"}},
        {"SZ", {"SZ", "268", "Eswatini", "Eswatini", "Eswatini", "eSwatini"}},
        {"UM",
         {"UM", "1", "U.S. Outlying Islands", "Îles mineures éloignées des États-Unis",
          "Amerikanische Überseeinseln", "Isole Minori Esterne degli Stati Uniti"}},
        {"VA",
         {"VA", "39", "Vatican City", "État de la Cité du Vatican", "Vatikanstadt", "Città del Vaticano"}},
        {"XK", {"XK", "383", "Kosovo", "Kosovo", "Kosovo", "Kosovo"}},
        {"AG",
         {"AG", "1", "Antigua & Barbuda", "Antigua-et-Barbuda", "Antigua und Barbuda", "Antigua e Barbuda"}},
    };
    for (const auto& row : rows) {
        const Country* found = Countries::Find(QString::fromLatin1(row.code));
        // The fatal check has to come first, because the next line dereferences the pointer. That
        // comparison covers all six fields, and the printed row helps to spot the one that
        // differs.
        ASSERT_NE(found, nullptr) << row.code;
        EXPECT_EQ(*found, row.expected) << found->ToString().toStdString();
    }
}

TEST(Countries, FindAndNames)
{
    // Lookup ignores case and surrounding spaces, so " CH " and "Ch" lead to the same row.
    for (const char* code : {"ch", " CH ", "Ch"}) {
        const Country* found = Countries::Find(QString::fromLatin1(code));
        ASSERT_NE(found, nullptr) << code;
        EXPECT_EQ(found->English, "Switzerland");
    }
    // Empty, blank, unknown and three-letter codes all give null, not an exception, so callers
    // have to test the result.
    EXPECT_EQ(Countries::Find(u""), nullptr);
    EXPECT_EQ(Countries::Find(u"   "), nullptr);
    EXPECT_EQ(Countries::Find(u"ZZ"), nullptr);
    EXPECT_EQ(Countries::Find(u"CHE"), nullptr);

    const Country& ch = *Countries::Find(u"CH");
    EXPECT_EQ(ch.NameIn(AppLanguage::English()), "Switzerland");
    EXPECT_EQ(ch.NameIn(AppLanguage::French()), "Suisse");
    EXPECT_EQ(ch.NameIn(AppLanguage::German()), "Schweiz");
    EXPECT_EQ(ch.NameIn(AppLanguage::Italian()), "Svizzera");
    EXPECT_EQ(ch.ToString(),
              "Country { Code = CH, CallingCode = 41, English = Switzerland, French = Suisse, German = "
              "Schweiz, Italian = Svizzera }");
}
