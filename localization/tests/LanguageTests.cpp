/*
 * Follows the user's language from its sources to the running process. A saved file comes first,
 * then the locale variables, then English; the result also decides the formatting culture.
 * ConsoleLanguage ties this together: Start applies the outcome, Save and Adopt write the file,
 * and WillChange tells whether a choice would differ from the language in effect. Files live in
 * temporary folders and variables in a FixedEnvironment, but the applied language is process-wide
 * and has to be restored.
 */
#include "localization/AppLanguage.h"
#include "localization/ConsoleLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/LanguagePreference.h"
#include "localization/LocalData.h"
#include "localization/SystemLanguages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Localization;

namespace {

// Every test that applies a language puts English back, so the others start from the same state.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

// Creates the parent folders as needed. A failed open ends only this helper, since a fatal
// assertion returns from the function it stands in; the calling test carries on.
void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A missing file and an empty one both come back as an empty array, so tests for absence use
// QFile::exists instead.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AppLanguage, FromTagMapsTagsAndLocaleNames)
{
    // Matching looks at the language part alone, after trimming and without regard to case;
    // region, encoding and modifier are ignored. That part must match as a whole, so "english" is
    // not taken for "en". Swiss German, "gsw", maps to German. Each language is a single object,
    // which is why addresses are compared.
    const struct {
        const char* tag;
        const AppLanguage* expected;
    } cases[] = {
        {"de", &AppLanguage::German()},
        {"de-CH", &AppLanguage::German()},
        {"DE", &AppLanguage::German()},
        {"de_CH.UTF-8@euro", &AppLanguage::German()},
        {"FR-ch", &AppLanguage::French()},
        {"gsw-CH", &AppLanguage::German()},
        {"  it_IT  ", &AppLanguage::Italian()},
        {"en_US.UTF-8", &AppLanguage::English()},
        {"pt_BR", nullptr},
        {".UTF-8", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"english", nullptr},
        {"C", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLanguage::FromTag(QString::fromUtf8(c.tag)), c.expected) << c.tag;
    }
    // Fatal, because the next line reads the element at index 1.
    ASSERT_EQ(AppLanguage::All().size(), 4u);
    EXPECT_EQ(AppLanguage::All()[1]->Name(), QStringLiteral("Français"));
    EXPECT_EQ(AppLanguage::German().ToString(), QStringLiteral("de"));
}

TEST(SystemLanguages, NeutralLocales)
{
    // Neutral names are recognised with or without an encoding suffix. They are case-sensitive and
    // matched whole, so neither "c" nor "CA" qualifies.
    EXPECT_TRUE(SystemLanguages::IsNeutralLocale(u"C"));
    EXPECT_TRUE(SystemLanguages::IsNeutralLocale(u"POSIX"));
    EXPECT_TRUE(SystemLanguages::IsNeutralLocale(u"C.UTF-8"));
    EXPECT_FALSE(SystemLanguages::IsNeutralLocale(u"c"));
    EXPECT_FALSE(SystemLanguages::IsNeutralLocale(u"CA"));
    EXPECT_FALSE(SystemLanguages::IsNeutralLocale(u"de_DE"));
}

// The start-up resolution: saved file, then the locale variables, then English; and the formatting
// culture that goes with the result.
TEST(LanguageResolution, Table)
{
    // The formatting culture keeps the system's region only if the system culture has the same
    // language: German on de_DE gives de-DE, French on en_US gives fr-CH. Without a region, CH is
    // filled in. In "only 64 bytes read", 63 spaces and the "i" use up the limit, so the file
    // yields no language and LANG decides. In "unknown locales then known", the entries es, blank
    // and C are passed over until "it" matches.
    const struct {
        const char* name;
        QHash<QString, QString> variables;
        std::optional<QByteArray> file;
        const char* systemCulture;
        const AppLanguage* expected;
        const char* formatCulture;
    } cases[] = {
        {"LANG German", {{"LANG", "de_DE.UTF-8"}}, std::nullopt, "de_DE", &AppLanguage::German(), "de-DE"},
        {"LANGUAGE before the locale",
         {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}},
         std::nullopt,
         "en_US",
         &AppLanguage::French(),
         "fr-CH"},
        {"neutral LC_ALL ignores LANGUAGE",
         {{"LC_ALL", "C"}, {"LANGUAGE", "de"}},
         std::nullopt,
         "C",
         &AppLanguage::English(),
         "en-CH"},
        {"empty LC_ALL skipped",
         {{"LC_ALL", ""}, {"LANG", "it_IT.UTF-8"}},
         std::nullopt,
         "it_IT",
         &AppLanguage::Italian(),
         "it-IT"},
        {"LC_MESSAGES before LANG",
         {{"LC_MESSAGES", "fr_BE.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         std::nullopt,
         "de_DE",
         &AppLanguage::French(),
         "fr-CH"},
        {"unknown locales then known",
         {{"LANG", "pt_BR.UTF-8"}, {"LANGUAGE", "es: :C:it"}},
         std::nullopt,
         "pt_BR",
         &AppLanguage::Italian(),
         "it-CH"},
        {"nothing set", {}, std::nullopt, "C", &AppLanguage::English(), "en-CH"},
        {"saved DE with line end",
         {{"LANG", "fr_FR.UTF-8"}},
         QByteArray("DE\n"),
         "fr_FR",
         &AppLanguage::German(),
         "de-CH"},
        {"saved es ignored",
         {{"LANG", "fr_FR.UTF-8"}},
         QByteArray("es"),
         "fr_FR",
         &AppLanguage::French(),
         "fr-FR"},
        {"saved fr and 100 spaces",
         {},
         QByteArray("fr") + QByteArray(100, ' '),
         "C",
         &AppLanguage::French(),
         "fr-CH"},
        {"only 64 bytes read",
         {{"LANG", "de_DE.UTF-8"}},
         QByteArray(63, ' ') + "it",
         "de_DE",
         &AppLanguage::German(),
         "de-DE"},
        {"system culture without region",
         {{"LANG", "de.UTF-8"}},
         std::nullopt,
         "de",
         &AppLanguage::German(),
         "de-CH"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so a file saved by one row cannot influence the next.
        QTemporaryDir root;
        FixedEnvironment environment(c.variables, root.path() + "/home");
        // Set before the path is worked out, because DefaultFilePath reads this variable.
        environment.Set("XDG_DATA_HOME", root.path() + "/data");
        const QString path = ConsoleLanguage::DefaultFilePath(environment);
        // Without a value no file is created, and the path handed to Read leads nowhere, as on a
        // first start.
        if (c.file) {
            WriteFile(path, *c.file);
        }
        const AppLanguage& language =
            AppLanguage::Resolve(LanguagePreference::Read(path), SystemLanguages::Preferred(environment));
        EXPECT_EQ(&language, c.expected) << c.name;
        EXPECT_EQ(AppLanguage::FormatCultureName(language, c.systemCulture),
                  QString::fromUtf8(c.formatCulture))
            << c.name;
    }
}

TEST(LocalData, FolderFollowsXdgDataHomeOnlyWhenAbsolute)
{
    FixedEnvironment environment({}, "/home/tech");
    EXPECT_EQ(LocalDataFolder(environment), "/home/tech/.local/share/Tarnivex");
    // A relative value is ignored and the folder under the home directory is used again. An
    // absolute one is accepted, and its trailing slash does not end up doubled.
    environment.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(LocalDataFolder(environment), "/home/tech/.local/share/Tarnivex");
    environment.Set("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(LocalDataFolder(environment), "/srv/data/Tarnivex");
    EXPECT_EQ(ConsoleLanguage::DefaultFilePath(environment), "/srv/data/Tarnivex/language");
}

TEST(ConsoleLanguage, StartAppliesTheSavedChoiceToTheProcess)
{
    EnglishAfterwards restore;
    QTemporaryDir root;
    FixedEnvironment environment({{"LANG", "de_DE.UTF-8"}}, root.path());
    ConsoleLanguage console(root.path() + "/Tarnivex/language", environment);
    // The file has to exist before Start, which reads it; "it" then wins over the German LANG.
    WriteFile(console.FilePath(), "it");
    int changes = 0;
    // Subscribed before Start, so that the one notification it causes is counted.
    auto subscription = CurrentLanguage::Changed().Subscribe([&changes] { ++changes; });
    EXPECT_EQ(&console.Start(), &AppLanguage::Italian());
    EXPECT_EQ(&console.Effective(), &AppLanguage::Italian());
    EXPECT_EQ(&CurrentLanguage::Current(), &AppLanguage::Italian());
    EXPECT_EQ(CurrentLanguage::UiCultureName(), "it");
    EXPECT_EQ(changes, 1);
    CurrentLanguage::Apply(AppLanguage::Italian());
    EXPECT_EQ(changes, 2) << "Changed is raised even without a change";
    // Must happen before the test ends: the destructor of restore applies English and so raises
    // Changed again, at a time when the captured counter no longer exists.
    subscription.Reset();
}

TEST(ConsoleLanguage, AdoptSavesTheAccountLanguageOnlyWithoutALocalChoice)
{
    EnglishAfterwards restore;
    QTemporaryDir root;
    FixedEnvironment environment({{"LANG", "en_US.UTF-8"}}, root.path());
    ConsoleLanguage console(root.path() + "/sub/folder/language", environment);
    console.Start();
    ASSERT_EQ(&console.Effective(), &AppLanguage::English());

    // An unknown language is turned down without leaving a file behind, so a later call can still
    // adopt a valid one.
    EXPECT_FALSE(console.Adopt("xx"));
    EXPECT_FALSE(QFile::exists(console.FilePath()));
    // The region is dropped on saving, "it-IT" becoming "it", and the missing folders sub/folder
    // are created on the way.
    EXPECT_TRUE(console.Adopt("it-IT"));
    EXPECT_EQ(ReadFile(console.FilePath()), "it");

    // An existing local choice wins over the account language: Adopt returns false and leaves the
    // file as it is.
    WriteFile(console.FilePath(), "fr");
    EXPECT_FALSE(console.Adopt("it"));
    EXPECT_EQ(ReadFile(console.FilePath()), "fr");
}

TEST(ConsoleLanguage, SaveAndWillChange)
{
    EnglishAfterwards restore;
    QTemporaryDir root;
    FixedEnvironment environment({{"LANG", "de_CH.UTF-8"}}, root.path());
    ConsoleLanguage console(root.path() + "/Tarnivex/language", environment);
    console.Start();
    ASSERT_EQ(&console.Effective(), &AppLanguage::German());
    // Null stands for following the system. LANG resolves to German here, which is already in
    // effect, so this choice would change nothing.
    EXPECT_FALSE(console.WillChange(nullptr));
    EXPECT_FALSE(console.WillChange(&AppLanguage::German()));
    EXPECT_TRUE(console.WillChange(&AppLanguage::French()));

    console.Save(&AppLanguage::French());
    EXPECT_EQ(ReadFile(console.FilePath()), "fr");
    // Saving null removes the file rather than writing an empty one, which returns the decision to
    // the system settings.
    console.Save(nullptr);
    EXPECT_FALSE(QFile::exists(console.FilePath()));
    console.Save(nullptr); // nothing to delete: nothing happens

    // The file's place is taken by a folder: the failure stays a trace line.
    QDir().mkpath(console.FilePath() + "/blocked");
    // Save swallows the failure, while the lower-level Write reports the same situation as a
    // LanguageFileError. Code that must know whether the choice was stored cannot rely on Save.
    EXPECT_NO_THROW(console.Save(&AppLanguage::Italian()));
    EXPECT_THROW(LanguagePreference::Write(console.FilePath(), &AppLanguage::Italian()), LanguageFileError);
}

TEST(ConsoleLanguage, WithoutUsableLocaleTheSystemChoiceFollowsTheAppliedLanguage)
{
    EnglishAfterwards restore;
    QTemporaryDir root;
    // A neutral locale names no language, so the saved "de" is the only source for German.
    FixedEnvironment environment({{"LC_ALL", "C.UTF-8"}}, root.path());
    ConsoleLanguage console(root.path() + "/language", environment);
    WriteFile(console.FilePath(), "de");
    console.Start();
    ASSERT_EQ(&console.Effective(), &AppLanguage::German());
    // Resolving afresh without the file would end at English, yet choosing the system setting
    // counts as no change: with no usable locale, the language already applied is taken as the
    // system's. An explicit choice of English is still a change.
    EXPECT_FALSE(console.WillChange(nullptr));
    EXPECT_TRUE(console.WillChange(&AppLanguage::English()));
}
