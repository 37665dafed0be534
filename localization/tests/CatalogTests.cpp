/*
 * Tests the text catalogs at three levels: lookup and code rendering on small fixture tables,
 * every generated table against its JSON data file, and a sample of generated accessors in three
 * languages. The catalog registry and the current language are process-wide, so registrations made
 * in one test stay for the next, and tests that change the language restore English through a
 * guard object.
 */
#include "core/Errors.h"
#include "localization/AudioTexts.h"
#include "localization/AuthTexts.h"
#include "localization/ConnectingTexts.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/PresenceTexts.h"
#include "localization/ServerTexts.h"
#include "localization/SessionTexts.h"
#include "localization/SessionsTexts.h"
#include "localization/ShellTexts.h"
#include "localization/TextCatalog.h"
#include "localization/TextTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Localization;

namespace {

// Declared first in a test, it restores English on every exit, a failed ASSERT included, so later
// tests can expect English texts.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

QJsonObject ReadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives an empty object, which callers notice through their checks on
        // emptiness or row count.
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

QSet<QString> Placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{\\d+(,-?\\d+)?(:[^{}]*)?\\}"));
    QSet<QString> found;
    // Doubled opening braces are removed first, so an escaped "{{0}}" becomes "0}}" and is not
    // taken for a placeholder.
    for (const auto& match : placeholder.globalMatch(QString(text).remove(QStringLiteral("{{")))) {
        found.insert(match.captured());
    }
    // A set ignores order and repetition, so a translation may move its placeholders; width and
    // pattern are part of each entry, so "{0}" and "{0:0.#}" differ.
    return found;
}

// A small catalog of the console's shape: English and German, where German lacks nothing.
namespace Fixture {
constexpr const char* keys[] = {"Greeting", "Count"};
// "Count" sorts before "Greeting", hence index 1 first; a changed key list needs this order
// updated by hand.
constexpr int sorted[] = {1, 0};
constexpr const char* languages[] = {"en", "de"};
constexpr const char* en[] = {"Hello", "{0} of {1}"};
constexpr const char* de[] = {"Hallo", "{0} von {1}"};
constexpr const char* const* texts[] = {en, de};
const TextTable table{"FixtureTexts", 2, keys, sorted, 2, languages, texts};

constexpr const char* codeKeys[] = {"end_max_duration", "plain_code", "broken_code"};
// Byte order is broken_code, end_max_duration, plain_code, which are indices 2, 0 and 1.
constexpr int codeSorted[] = {2, 0, 1};
constexpr const char* codeLanguages[] = {"en"};
// The last text lacks its closing brace on purpose, to make formatting fail.
constexpr const char* codeEn[] = {"Maximum duration reached ({0} h)", "A plain reason", "Broken {0"};
constexpr const char* const* codeTexts[] = {codeEn};
const TextTable codes{"FixtureCodes", 3, codeKeys, codeSorted, 1, codeLanguages, codeTexts};
} // namespace Fixture

} // namespace

TEST(TextCatalog, LookupFallbacks)
{
    ConsoleTexts::Register();
    TextCatalog::Register("FixtureTexts", &Fixture::table);
    // Besides hits, the cases cover a wrong-case catalog, a key without a dot, an empty catalog
    // name, an unknown key, a wrong-case key, a catalog that is not registered, and a second dot
    // that becomes part of the key. Get returns placeholders unfilled.
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"ShellTexts.SignOut", "Sign out"},
        {"shelltexts.SignOut", "[shelltexts.SignOut]"},
        {"ShellTexts", "[ShellTexts]"},
        {".SignOut", "[.SignOut]"},
        {"ShellTexts.NoSuchKey", "[ShellTexts.NoSuchKey]"},
        {"ShellTexts.signout", "[ShellTexts.signout]"},
        {"AuthTexts.ClientOutdated", "[AuthTexts.ClientOutdated]"},
        {"FixtureTexts.Count", "{0} of {1}"},
        {"FixtureTexts.Greeting.Extra", "[FixtureTexts.Greeting.Extra]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCatalog::Get(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected)) << c.key;
    }
    // Exactly the view catalogs are reachable by name; the services' catalogs only through their accessors.
    ASSERT_EQ(ConsoleTexts::Domains().size(), 17);
    for (const TextTable* table : TextTable::All()) {
        // The first key of each table serves as the probe, so the loop needs every catalog to have
        // at least one key.
        const QString probe = table->Name() + u'.' + table->KeyAt(0);
        const bool registered = ConsoleTexts::Domains().contains(table->Name());
        // A result other than the bracketed key means the catalog was found, which must match its
        // presence in the domain list.
        EXPECT_EQ(TextCatalog::Get(probe) != u'[' + probe + u']', registered) << probe.toStdString();
    }
    for (const QString& domain : ConsoleTexts::Domains()) {
        EXPECT_NE(TextTable::Find(domain), nullptr) << domain.toStdString();
    }
    // A null string counts as empty, so each call throws before it reaches the registry.
    EXPECT_THROW(TextCatalog::Get(QString()), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(TextCatalog::Observe(QString()), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(TextCatalog::Register(QString(), &Fixture::table), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(TextCatalog::Register("X", nullptr), Tarnivex::Core::ArgumentError);
}

TEST(TextCatalog, LanguageAndEnglishFallback)
{
    EnglishAfterwards restore;
    TextCatalog::Register("FixtureTexts", &Fixture::table);
    ConsoleTexts::Register();
    CurrentLanguage::Apply(AppLanguage::German());
    EXPECT_EQ(TextCatalog::Get("FixtureTexts.Greeting"), "Hallo");
    // An English-only catalog shows English in every language.
    EXPECT_EQ(TextCatalog::Get("DeviceAccessTexts.DoesNotExist"), "[DeviceAccessTexts.DoesNotExist]");
    // The fixture has no "fr" row: Lookup falls back to English, while OwnText gives nothing.
    EXPECT_EQ(Fixture::table.Lookup(u"Greeting", u"fr"), QStringLiteral("Hello"));
    EXPECT_EQ(Fixture::table.OwnText(u"Greeting", u"fr"), std::nullopt);
    EXPECT_EQ(Fixture::table.Lookup(u"Missing", u"de"), std::nullopt);
    if (const TextTable* presence = TextTable::Find(u"PresenceTexts")) {
        // This table shows its English text for "de".
        EXPECT_EQ(presence->Lookup(u"JustNow", u"de"), QStringLiteral("just now"));
    }
}

TEST(TextCatalog, ObserveDeliversAtOnceAndAfterEveryChange)
{
    EnglishAfterwards restore;
    TextCatalog::Register("FixtureTexts", &Fixture::table);
    QStringList seen;
    // The observable is a temporary; deliveries must continue after it is gone, for as long as the
    // subscription is held.
    auto subscription = TextCatalog::Observe("FixtureTexts.Greeting").Subscribe([&seen](const QString& text) {
        seen.append(text);
    });
    CurrentLanguage::Apply(AppLanguage::German());
    // Applying the same language again still notifies, which accounts for the second "Hallo".
    CurrentLanguage::Apply(AppLanguage::German());
    subscription.Reset();
    // A second Reset must be harmless.
    subscription.Reset();
    CurrentLanguage::Apply(AppLanguage::English());
    // "Hello" arrives on subscribing and "Hallo" twice; the later switch to English is absent
    // because the subscription had ended.
    EXPECT_EQ(seen, QStringList({"Hello", "Hallo", "Hallo"}));
    // An empty callback is refused when subscribing.
    EXPECT_THROW((void)TextCatalog::Observe("FixtureTexts.Greeting").Subscribe({}),
                 Tarnivex::Core::ArgumentError);
}

TEST(TextCatalog, RenderReasonCodes)
{
    // The registry keeps this pointer for the rest of the process, which works because the fixture
    // is a namespace-scope constant.
    TextCatalog::RegisterCodes(&Fixture::codes);
    // No arguments and an empty list both leave {0} unfilled and give the fallback, as does the
    // malformed text. A surplus argument is ignored, and an unknown or empty code never reaches
    // formatting.
    const struct {
        const char* code;
        std::optional<QStringList> args;
        const char* expected;
    } cases[] = {
        {"end_max_duration", QStringList{"8"}, "Maximum duration reached (8 h)"},
        {"end_max_duration", std::nullopt, "fallback"},
        {"end_max_duration", QStringList{}, "fallback"},
        {"plain_code", QStringList{"ignored"}, "A plain reason"},
        {"broken_code", QStringList{"1"}, "fallback"},
        {"no_such_code", QStringList{"1"}, "fallback"},
        {"", QStringList{"1"}, "fallback"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCatalog::Render(QString::fromUtf8(c.code), "fallback", c.args),
                  QString::fromUtf8(c.expected))
            << c.code;
    }
    // The fallback is returned as it is: its {0} is not filled even though an argument is
    // available.
    EXPECT_EQ(TextCatalog::Render("no_such_code", "{0} stays", QStringList{"x"}), "{0} stays");
    // The null fallback is rejected before the lookup, so it throws even for a code that has a
    // text.
    EXPECT_THROW(TextCatalog::Render("plain_code", QString(), std::nullopt), Tarnivex::Core::ArgumentError);
}

// Every key of every catalog resolves in every language of its catalog, with the placeholders of its
// English text, and the generated tables hold exactly the data files' texts.
TEST(Catalogs, EveryKeyResolvesInEveryLanguageWithTheSamePlaceholders)
{
    const QJsonObject expectedCounts = ReadJson(EXPECTED_COUNTS);
    // Stops here when the counts file cannot be read; otherwise the count checks below would be
    // skipped without a failure.
    ASSERT_FALSE(expectedCounts.isEmpty());
    ASSERT_FALSE(TextTable::All().empty());
    for (const TextTable* table : TextTable::All()) {
        const QString name = table->Name();
        const QJsonObject data = ReadJson(QStringLiteral(CATALOG_DIR "/") + name + ".json");
        const QJsonArray rows = data.value("texts").toArray();
        // Must hold before the loop, which pairs row i of the data file with index i of the table.
        ASSERT_EQ(rows.size(), table->count) << name.toStdString();
        // Catalogs without an entry in the counts file are still compared with their data, just
        // not with fixed numbers.
        if (expectedCounts.contains(name)) {
            const QJsonObject expected = expectedCounts.value(name).toObject();
            EXPECT_EQ(table->count, expected.value("keys").toInt()) << name.toStdString();
            EXPECT_EQ(table->languageCount, expected.value("languages").toInt()) << name.toStdString();
        }
        for (int i = 0; i < table->count; ++i) {
            const QJsonObject row = rows.at(i).toObject();
            const QString key = table->KeyAt(i);
            EXPECT_EQ(row.value("key").toString(), key);
            // The round trip from index to key and back also exercises the sorted order and would
            // expose duplicate keys.
            EXPECT_EQ(table->IndexOf(key), i);
            const QSet<QString> english = Placeholders(table->TextAt(i, u"en"));
            for (int l = 0; l < table->languageCount; ++l) {
                const QString language = QString::fromLatin1(table->languages[l]);
                // OwnText is used because Lookup would hide a missing language behind the English
                // text.
                const std::optional<QString> text = table->OwnText(key, language);
                ASSERT_TRUE(text.has_value());
                EXPECT_FALSE(text->isEmpty()) << (name + "." + key + " " + language).toStdString();
                EXPECT_EQ(*text, row.value(language).toString()) << (name + "." + key).toStdString();
                EXPECT_EQ(Placeholders(*text), english) << (name + "." + key + " " + language).toStdString();
            }
        }
    }
}

TEST(Catalogs, GeneratedAccessors)
{
    EnglishAfterwards restore;
    ConsoleTexts::Register();
    EXPECT_EQ(ShellTexts::Team(), "Team");
    EXPECT_EQ(AudioTexts::DefaultDevice(), "System default device");
    EXPECT_EQ(ShellTexts::UpdateDownloadProgress("2.1", 42), "Downloading version 2.1: 42 %");
    EXPECT_EQ(ConnectingTexts::RetryIn("No answer.", 5), "No answer. Retrying in 5 s.");
    EXPECT_EQ(SessionsTexts::RestartingPresence(20),
              "Restarting: the computer comes back by itself (at most 20 minutes).");
    EXPECT_EQ(SessionsTexts::InvitationTaken("PC-042", "Anna"),
              "You joined Anna's support session on PC-042.");
    // Two catalogs carry this message and must word it alike.
    EXPECT_EQ(ServerTexts::UnexpectedResponse(503), AuthTexts::UnexpectedResponse(503));

    CurrentLanguage::Apply(AppLanguage::German());
    EXPECT_EQ(AudioTexts::DefaultDevice(), "Standardgerät des Systems");
    EXPECT_EQ(ShellTexts::UpdateDownloadProgress("2.1", 42), "Version 2.1 wird heruntergeladen: 42 %");
    // Lookup by name and the generated accessor must agree after a language change.
    EXPECT_EQ(TextCatalog::Get("ShellTexts.SignOut"), ShellTexts::SignOut());
    EXPECT_EQ(PresenceTexts::JustNow(), "just now");

    CurrentLanguage::Apply(AppLanguage::French());
    // English names Anna before the computer and French after it, so the text must refer to its
    // arguments by position.
    EXPECT_EQ(SessionsTexts::InvitationTaken("PC-042", "Anna"),
              "Vous avez rejoint l'assistance sur PC-042 (Anna).");
    EXPECT_EQ(SessionTexts::SessionEnded(), "The session has ended: sign in again.");
    // Compares the French text with the English one from the same table, so it fails if the
    // translation is missing or identical.
    EXPECT_NE(AuthTexts::InvalidCredentials(),
              AuthTexts::Table().TextAt(AuthTexts::Table().IndexOf(u"InvalidCredentials"), u"en"));
    EXPECT_EQ(SessionsTexts::FooterExpiry(10), ". Un code non utilisé expire au bout de 10 minutes.");
    // French treats 0 as singular, hence "minute" here and "minutes" for 10 above.
    EXPECT_EQ(SessionsTexts::FooterExpiry(0), ". Un code non utilisé expire au bout de 0 minute.");
}
