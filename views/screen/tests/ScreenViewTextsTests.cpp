// What the screen view says and sends without a display: the text of a failed start, the sound icon by
// volume, the keys of the Actions menu, and the sections of the computer information.
#include "views/screen/ComputerInfoSections.h"
#include "views/screen/ScreenViewerView.h"

#include "core/Errors.h"
#include "localization/AppLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/ScreenTexts.h"
#include "server/http/AppApiException.h"
#include "server/http/ServerUnavailableException.h"

#include <gtest/gtest.h>

namespace {

using namespace Tarnivex::Contracts;
using Tarnivex::Localization::ScreenTexts;
using Tarnivex::Views::ComputerInfoSections;
using Tarnivex::Views::ScreenSessionController;
using Tarnivex::Views::ScreenViewerView;

// 64 bits are needed for the products below: 1000 * GiB is about 1.07e12, far beyond a 32-bit int.
constexpr qint64 GiB = qint64{1} << 30;

class ScreenViewTextsTest : public ::testing::Test {
protected:
    // The tests compare with literal English sentences, so the texts are registered and the
    // language is fixed before each of them, whatever the machine's own language.
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        Tarnivex::Localization::CurrentLanguage::Apply(Tarnivex::Localization::AppLanguage::English());
    }

    // Every refusal has the status 403 and nothing but a code, so a difference in wording can come
    // only from the code. The exception is wrapped without being thrown, as Describe takes it.
    static std::exception_ptr Refusal(const char* code)
    {
        Tarnivex::Server::ApiProblem problem;
        problem.Code = QString::fromLatin1(code);
        return std::make_exception_ptr(Tarnivex::Server::AppApiException(403, problem));
    }

    // The tests vary only these four values. The network list is empty but present, the two
    // strings around the manufacturer are empty, and half of the 16 GiB of memory is free.
    static ComputerInfoDto Info(QString domain, QString manufacturer, List<std::optional<DiskInfoDto>> disks,
                                List<std::optional<AntivirusDto>> antivirus)
    {
        return ComputerInfoDto(
            u"PC-01"_qs, std::move(domain), QString(), std::move(manufacturer), QString(),
            u"Windows 11 Pro"_qs, u"22631"_qs, u"x64"_qs, u"Intel Core i5"_qs, 8, 16 * GiB, 8 * GiB, 3'700,
            std::move(disks), MakeList<std::optional<NetworkAdapterDto>>({}), std::move(antivirus),
            u"3.2.1"_qs, false, DateTimeOffset::FromParts(2026, 3, 4, 5, 6, 7, 0, 0).value());
    }

    // The entries of the section with that title.
    static QVariantList Entries(const QVariantList& sections, const QString& title)
    {
        // An unknown title gives an empty list, so a renamed section shows up as a failed size or
        // value check.
        for (const QVariant& section : sections)
            if (section.toMap().value(u"title"_qs).toString() == title)
                return section.toMap().value(u"entries"_qs).toList();
        return {};
    }
    static QString ValueOf(const QVariantList& entries, const QString& label)
    {
        for (const QVariant& entry : entries)
            if (entry.toMap().value(u"label"_qs).toString() == label)
                return entry.toMap().value(u"value"_qs).toString();
        // A text no row would have, so that a missing row can be told from one whose value is
        // empty.
        return QStringLiteral("<none>");
    }
};

TEST_F(ScreenViewTextsTest, AFailedStartIsWordedByItsKind)
{
    // Known codes have their own sentence, an unsupported feature passes its message on unchanged,
    // and any other exception has its message set into the general failure text.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {Refusal("control_not_granted"), ScreenTexts::ControlNotGranted()},
        {Refusal("agent_unavailable"), ScreenTexts::AgentUnavailable()},
        {Refusal("screen_unavailable"), ScreenTexts::ScreenShareFailed()},
        {std::make_exception_ptr(Tarnivex::Core::NotSupportedError("Pas de décodeur H.264.")),
         u"Pas de décodeur H.264."_qs},
        {std::make_exception_ptr(
             Tarnivex::Server::ServerUnavailableException(u"no answer"_qs, std::nullopt, std::nullopt)),
         ScreenTexts::ServerUnavailable()},
        {std::make_exception_ptr(std::runtime_error("boom")), ScreenTexts::DisplayFailed(u"boom"_qs)},
    };
    for (const auto& [failure, text] : cases)
        EXPECT_EQ(ScreenSessionController::Describe(failure), text) << text.toStdString();
    // Another server refusal carries the server's message.
    const QString other = ScreenSessionController::Describe(Refusal("not_found"));
    // Only the first 20 characters are compared: they come before the inserted message, so the
    // check does not depend on what the refusal puts there.
    EXPECT_TRUE(other.startsWith(ScreenTexts::DisplayFailed(QString()).left(20))) << other.toStdString();
}

TEST_F(ScreenViewTextsTest, TheSoundIconFollowsTheRoundedVolumeAndTheSwitch)
{
    // The volume is rounded to a whole number first, a half going to the even neighbour: 33.4
    // gives 33 and the first level, 33.5 gives 34 and the second, 66.5 gives 66 and stays there,
    // 66.6 gives 67 and the third. 0.4 becomes 0 and shows as silent. With the switch off the
    // volume plays no part.
    const std::tuple<bool, double, const char*> cases[] = {
        {true, 0, "son-0"},        {true, 0.4, "son-0"},    {true, 1, "son-1"},    {true, 33.4, "son-1"},
        {true, 33.5, "son-2"},     {true, 66.5, "son-2"},   {true, 66.6, "son-3"}, {true, 100, "son-3"},
        {false, 100, "son-coupe"}, {false, 0, "son-coupe"},
    };
    for (const auto& [on, volume, icon] : cases)
        EXPECT_EQ(ScreenViewerView::AudioIconOf(on, volume), QString::fromLatin1(icon)) << volume;
}

TEST_F(ScreenViewTextsTest, TheActionsMenuSendsItsKeyCombinations)
{
    // The keys are named by physical position, as in the web's keyboard codes, and the modifiers
    // come first so that they are down before the key they modify.
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyWindows"_qs), QStringList({u"MetaLeft"_qs}));
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyDesktop"_qs), QStringList({u"MetaLeft"_qs, u"KeyD"_qs}));
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyRun"_qs), QStringList({u"MetaLeft"_qs, u"KeyR"_qs}));
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyExplorer"_qs), QStringList({u"MetaLeft"_qs, u"KeyE"_qs}));
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyAltTab"_qs), QStringList({u"AltLeft"_qs, u"Tab"_qs}));
    EXPECT_EQ(ScreenViewerView::KeysOf(u"KeyTaskManager"_qs),
              QStringList({u"ControlLeft"_qs, u"ShiftLeft"_qs, u"Escape"_qs}));
    // An entry that is not a key combination has no keys, which tells it apart from those that are
    // sent as key presses.
    EXPECT_TRUE(ScreenViewerView::KeysOf(u"MenuLock"_qs).isEmpty());
}

TEST_F(ScreenViewTextsTest, TheComputerInformationHasItsSectionsWithoutBlankRowsAndRedAtNinetyPercent)
{
    // The first disk has 100 of 1000 free, exactly 90 % used, and the second 101, just under it.
    // The absent third must leave no trace. Each antivirus differs from the good first one in a
    // single respect: the second is out of date, the third is not on.
    const auto info =
        Info(QString(), u"   "_qs,
             MakeList<std::optional<DiskInfoDto>>(
                 {DiskInfoDto(u"C:"_qs, QString(), u"NTFS"_qs, 1000 * GiB, 100 * GiB),
                  DiskInfoDto(u"D:"_qs, QString(), QString(), 1000 * GiB, 101 * GiB), std::nullopt}),
             MakeList<std::optional<AntivirusDto>>({AntivirusDto(u"Defender"_qs, u"on"_qs, true),
                                                    AntivirusDto(u"Old"_qs, u"on"_qs, false),
                                                    AntivirusDto(u"Paused"_qs, u"snoozed"_qs, true)}));
    const QVariantList sections = ComputerInfoSections::Build(info);
    // The count does not shrink with the data: the network section is there although no adapter
    // was given.
    ASSERT_EQ(sections.size(), 6);

    const QVariantList computer = Entries(sections, u"Computer"_qs);
    // An empty domain or session tells the reader something, so the row stays with a wording of
    // its own, while the blank manufacturer below loses its row.
    EXPECT_EQ(ValueOf(computer, u"Domain"_qs), u"none (workgroup)"_qs);
    EXPECT_EQ(ValueOf(computer, u"Session"_qs), u"none (sign-in screen)"_qs);
    // A value of spaces takes its row away.
    EXPECT_EQ(ValueOf(computer, u"Manufacturer"_qs), u"<none>"_qs);
    EXPECT_EQ(computer.size(), 3);

    // 90 % used is red, 89.9 % is not; each disk is a row and its gauge.
    const QVariantList disks = Entries(sections, u"Disks"_qs);
    // Two entries for each of the two disks, in order: row and gauge of C:, then row and gauge of
    // D:. The absent disk adds none.
    ASSERT_EQ(disks.size(), 4);
    EXPECT_TRUE(disks[0].toMap().value(u"value"_qs).toString().endsWith(u" · NTFS"));
    EXPECT_EQ(disks[1].toMap().value(u"kind"_qs), u"gauge"_qs);
    // (1000 - 100) / 1000 is exactly 90 %, so the limit itself is already red.
    EXPECT_TRUE(disks[1].toMap().value(u"danger"_qs).toBool());
    // Without a file system the separator goes too, so nothing dangles at the end of the row.
    EXPECT_FALSE(disks[2].toMap().value(u"value"_qs).toString().contains(u" · "));
    // (1000 - 101) / 1000 = 89.9 %. The danger is judged on this unrounded value; rounded to 90 it
    // would turn red.
    EXPECT_NEAR(disks[3].toMap().value(u"percent"_qs).toDouble(), 89.9, 0.001);
    EXPECT_FALSE(disks[3].toMap().value(u"danger"_qs).toBool());

    // On and up to date is plain; out of date or paused is a warning.
    const QVariantList antivirus = Entries(sections, u"Antivirus"_qs);
    ASSERT_EQ(antivirus.size(), 3);
    EXPECT_FALSE(antivirus[0].toMap().value(u"warning"_qs).toBool());
    EXPECT_TRUE(antivirus[1].toMap().value(u"warning"_qs).toBool());
    // Up to date but with a state other than "on", which is enough for a warning.
    EXPECT_TRUE(antivirus[2].toMap().value(u"warning"_qs).toBool());

    // A section without data still has one row that says so, which is why front() can be used
    // here.
    EXPECT_EQ(Entries(sections, u"Network"_qs).front().toMap().value(u"value"_qs),
              u"No active network adapter."_qs);
    EXPECT_EQ(ComputerInfoSections::Heading(info), u"Computer information for PC-01"_qs);
}

TEST_F(ScreenViewTextsTest, AMissingDateSizeOrAgentVersionIsShownAsMissing)
{
    // A zero stands for a value that was not reported. C: has a size but no free space, and D: has
    // neither.
    const auto disks =
        MakeList<std::optional<DiskInfoDto>>({DiskInfoDto(u"C:"_qs, QString(), u"NTFS"_qs, 500 * GiB, 0),
                                              DiskInfoDto(u"D:"_qs, QString(), QString(), 0, 0)});
    // The antivirus list is null, not empty, and the date is a default one: both mean that nothing
    // was reported.
    const ComputerInfoDto partial(u"PC-02"_qs, QString(), QString(), QString(), QString(), QString(),
                                  QString(), QString(), QString(), 0, 0, 0, 0, disks,
                                  MakeList<std::optional<NetworkAdapterDto>>({}), nullptr, QString(), false,
                                  DateTimeOffset());
    // With neither date nor version the sentence drops the date and names the version as unknown.
    EXPECT_EQ(ComputerInfoSections::Subtitle(partial),
              u"Collected by the Kestova agent (version unknown)."_qs);

    const QVariantList sections = ComputerInfoSections::Build(partial);
    // No gauge where a size is missing: neither empty nor full.
    const QVariantList disk = Entries(sections, u"Disks"_qs);
    // One row per disk and no gauge: taking C:'s free space of 0 literally would show a full disk
    // in red.
    ASSERT_EQ(disk.size(), 2);
    // Sizes are divided by 2^30 and labelled GB, so 500 * GiB reads as 500.
    EXPECT_EQ(ValueOf(disk, u"C:"_qs), u"500 GB (free space unknown) · NTFS"_qs);
    EXPECT_EQ(ValueOf(disk, u"D:"_qs), u"size unknown"_qs);
    const QVariantList processor = Entries(sections, u"Processor and memory"_qs);
    EXPECT_EQ(ValueOf(processor, u"Memory"_qs), u"size unknown"_qs);
    // The rule for disks holds for memory too: with no total there is no share to draw.
    for (const QVariant& entry : processor)
        EXPECT_NE(entry.toMap().value(u"kind"_qs), u"gauge"_qs);

    // Given, they show as before.
    const auto whole = Info(u"corp"_qs, u"Dell"_qs, MakeList<std::optional<DiskInfoDto>>({}), nullptr);
    // Only both ends are compared, since the formatted date stands between them.
    EXPECT_TRUE(ComputerInfoSections::Subtitle(whole).startsWith(u"Collected on "_qs));
    EXPECT_TRUE(ComputerInfoSections::Subtitle(whole).endsWith(u"by the Kestova agent 3.2.1."_qs));
}

TEST_F(ScreenViewTextsTest, AnAntivirusListThatIsEmptyWarnsAndAMissingOneDoesNot)
{
    // Gives the first row of the antivirus section. It relies on the section having a row in both
    // cases, so an empty section would break the test here.
    const auto none = [](List<std::optional<AntivirusDto>> antivirus) {
        return Entries(ComputerInfoSections::Build(
                           Info(u"corp"_qs, u"Dell"_qs, MakeList<std::optional<DiskInfoDto>>({}), antivirus)),
                       u"Antivirus"_qs)
            .front()
            .toMap();
    };
    // An empty list is an answer: the computer was asked and has no antivirus, which deserves a
    // warning.
    const QVariantMap empty = none(MakeList<std::optional<AntivirusDto>>({}));
    EXPECT_TRUE(empty.value(u"warning"_qs).toBool());
    EXPECT_TRUE(empty.value(u"value"_qs).toString().startsWith(u"No antivirus"));
    // A null list means that nothing is known, so the row says so without raising an alarm.
    const QVariantMap unknown = none(nullptr);
    EXPECT_FALSE(unknown.value(u"warning"_qs).toBool());
    EXPECT_TRUE(unknown.value(u"value"_qs).toString().startsWith(u"Information not available"));
}

} // namespace
