// The option files, the theme enumerations and the local store files.

#include "contracts/AppJsonContext.h"
#include "contracts/OptionFiles.h"
#include "contracts/StoreFiles.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Contracts;

TEST(OptionFiles, MissingMembersTakeTheFileDefaults)
{
    // An empty object must equal the default options, so a file that lacks members still yields
    // usable settings.
    EXPECT_EQ(*AppJsonContext::Read<AppearanceOptions>("{}"), AppearanceOptions::Default());
    EXPECT_EQ(AppearanceOptions::Default().Family(), ThemeFamily::Kestova);
    EXPECT_EQ(AppearanceOptions::Default().Brightness(), ThemeBrightness::System);
    const auto audio = AppJsonContext::Read<AudioOptions>(R"({"outputId":"x"})");
    EXPECT_FALSE(audio->MicrophoneAtStart());
    // The default here is true, so the reader must take the record's own default for an absent
    // member and not the false of a plain bool.
    EXPECT_TRUE(audio->ClientSoundAtStart());
    EXPECT_EQ(*AppJsonContext::Read<AudioOptions>("{}"), AudioOptions::Default());
    // An unset placement is left out of the text altogether, while the contract records write null
    // for such members.
    EXPECT_EQ(AppJsonContext::Write(ScreenOptions::Default()).toStdString(), R"({"windowPerSupport":false})");
    EXPECT_EQ(
        AppJsonContext::Read<ScreenOptions>(R"({"placement":"Window","WindowPerSupport":true})")->Placement(),
        ScreenPlacement::Window);
}

TEST(OptionFiles, ThemeEnumerationsReadNamesAndNumbers)
{
    // Each case gives the text read, the number the enumeration then holds, and the form it is
    // written back in.
    struct Case {
        const char* json;
        int value;
        const char* written;
    };
    // Names match in any letter case and with blanks around them, and quoted digits count as a
    // number. Values without a name, such as 9 and -1, are kept and written back as bare numbers,
    // so they survive a read and a write.
    for (const Case c :
         {Case{R"({"brightness":"dark"})", 2, R"("Dark")"},
          Case{R"({"Brightness":" Light "})", 1, R"("Light")"}, Case{R"({"brightness":2})", 2, R"("Dark")"},
          Case{R"({"brightness":"1"})", 1, R"("Light")"}, Case{R"({"brightness":9})", 9, "9"},
          Case{R"({"brightness":-1})", -1, "-1"}}) {
        const auto options = AppJsonContext::Read<AppearanceOptions>(QByteArrayView(c.json));
        EXPECT_EQ(static_cast<int>(options->Brightness()), c.value) << c.json;
        EXPECT_EQ(AppJsonContext::Write(*options).toStdString(),
                  std::string(R"({"family":"Kestova","brightness":)") + c.written + "}");
    }
    // An unknown name, null, a fraction and a bool all throw; none falls back to the default
    // family.
    for (const char* bad :
         {R"({"family":"Purple"})", R"({"family":null})", R"({"family":1.5})", R"({"family":true})"}) {
        EXPECT_THROW(AppJsonContext::Read<AppearanceOptions>(QByteArrayView(bad)), JsonError) << bad;
    }
    EXPECT_EQ(AppJsonContext::Read<ThemeFamily>(R"("CONTRAST")"), ThemeFamily::Contrast);
    EXPECT_EQ(AppearanceOptions(ThemeFamily::Signal, ThemeBrightness::Dark).ToString(),
              QStringLiteral("AppearanceOptions { Family = Signal, Brightness = Dark }"));
}

TEST(OptionFiles, IsDarkAndCopies)
{
    // The default brightness is System, which returns the argument unchanged. Light and Dark
    // ignore it, so each is tested with the opposite value.
    EXPECT_TRUE(AppearanceOptions().IsDark(true));
    EXPECT_FALSE(AppearanceOptions().IsDark(false));
    EXPECT_FALSE(AppearanceOptions().WithBrightness(ThemeBrightness::Light).IsDark(true));
    EXPECT_TRUE(AppearanceOptions().WithBrightness(ThemeBrightness::Dark).IsDark(false));
    // The copy changes the two output members only; the sound switch keeps its default of true.
    const AudioOptions audio = AudioOptions().WithOutput(QStringLiteral("id"), QStringLiteral("name"));
    EXPECT_EQ(audio.OutputName(), QStringLiteral("name"));
    EXPECT_TRUE(audio.ClientSoundAtStart());
    EXPECT_EQ(audio.ToString(),
              QStringLiteral("AudioOptions { OutputId = id, OutputName = name, InputId = , InputName = , "
                             "MicrophoneAtStart = False, ClientSoundAtStart = True }"));
}

TEST(StoreFiles, ReadWhatTheStoresCheck)
{
    // A file without logins gives a null list, so callers must test for null before they ask for
    // its size.
    EXPECT_EQ(AppJsonContext::Read<PinFile>("{}")->Logins(), nullptr);
    const auto pins = AppJsonContext::Read<PinFile>(R"({"logins":["a","b","c"]})");
    EXPECT_EQ(pins->Logins()->size(), 3u);

    // The version is quoted, which the reader accepts for a number. A missing savedAt becomes the
    // default time, while null throws below.
    const auto session = AppJsonContext::Read<SessionFile>(R"({"version":"1","origin":"o"})");
    EXPECT_EQ(session->SavedAt(), DateTimeOffset());
    EXPECT_TRUE(session->Email().isNull());
    EXPECT_THROW(AppJsonContext::Read<SessionFile>(R"({"savedAt":null})"), JsonError);
    // The written JSON carries the token itself, since the file has to be read back. ToString
    // masks the token and leaves SavedAt out, so the two forms are not interchangeable.
    const SessionFile file(1, QStringLiteral("o"), QStringLiteral("secret-token"), QStringLiteral("e"),
                           DateTimeOffset::FromUnixMilliseconds(0));
    EXPECT_EQ(
        AppJsonContext::Write(file).toStdString(),
        R"({"version":1,"origin":"o","refreshToken":"secret-token","email":"e","savedAt":"1970-01-01T00:00:00+00:00"})");
    EXPECT_EQ(file.ToString(),
              QStringLiteral("SessionFile { Version = 1, Origin = o, RefreshToken = ***, Email = e }"));

    // The list elements are optional because a JSON array may hold null in place of a message.
    const HistoryFile history(1, QUuid(), MakeList<std::optional<ChatMessageDto>>({}));
    EXPECT_EQ(AppJsonContext::Write(history).toStdString(),
              R"({"version":1,"requestId":"00000000-0000-0000-0000-000000000000","messages":[]})");
    // A malformed id throws; it does not quietly become the all-zero id.
    EXPECT_THROW(AppJsonContext::Read<HistoryFile>(R"({"requestId":"nope"})"), JsonError);
}
