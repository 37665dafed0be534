/*
 * Checks the text that describes a remote computer, from single values up to the whole report. The
 * formatters for sizes, uptime, disk use and antivirus state are tried on their own first, then
 * Report is compared with sample data built by Info. The results depend on two shared settings,
 * the console language and Qt's default locale. The fixture sets the language around each test,
 * and the test that changes the locale puts the old one back.
 */
#include "session/ComputerInfoText.h"

#include "localization/AppLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

using namespace Tarnivex::Contracts;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::CurrentLanguage;
using Tarnivex::Session::ComputerInfoText;

// The texts say MB and GB but count in powers of two. The 64-bit type matters: 500 * GiB is about
// 5.4e11, far beyond a 32-bit int.
constexpr qint64 MiB = qint64{1} << 20;
constexpr qint64 GiB = qint64{1} << 30;

class ComputerInfoTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        CurrentLanguage::Apply(AppLanguage::English());
    }
    void TearDown() override { CurrentLanguage::Apply(AppLanguage::English()); }

    // Builds a sample with deliberate gaps: a null entry between the two disks, a second disk
    // without a label, and a Wi-Fi adapter without gateway or MAC address. The parameters are the
    // parts that change the wording of the report. A null antivirus list and an empty one mean
    // different things there.
    static ComputerInfoDto Info(QString domain, QString build, List<std::optional<AntivirusDto>> antivirus,
                                bool elevated)
    {
        return ComputerInfoDto(
            u"PC-01"_qs, std::move(domain), QString(), u"Dell"_qs, QString(), u"Windows 11 Pro"_qs,
            std::move(build), u"x64"_qs, u"Intel Core i5"_qs, 1, 16 * GiB, 6 * GiB + GiB / 2, 90'061,
            MakeList<std::optional<DiskInfoDto>>(
                {DiskInfoDto(u"C:"_qs, u"System"_qs, u"NTFS"_qs, 500 * GiB, 120 * GiB), std::nullopt,
                 DiskInfoDto(u"D:"_qs, QString(), u"NTFS"_qs, 2 * GiB, 500 * MiB)}),
            MakeList<std::optional<NetworkAdapterDto>>(
                {NetworkAdapterDto(u"Ethernet"_qs, u"Intel"_qs,
                                   MakeList<QString>({u"192.168.1.20"_qs, u"fe80::1"_qs}), u"192.168.1.1"_qs,
                                   u"00-11-22-33-44-55"_qs),
                 NetworkAdapterDto(u"Wi-Fi"_qs, QString(), MakeList<QString>({u"10.0.0.5"_qs}), QString(),
                                   QString())}),
            std::move(antivirus), u"3.2.1"_qs, elevated,
            DateTimeOffset::FromParts(2026, 3, 4, 5, 6, 7, 0, 0).value());
    }
};

TEST_F(ComputerInfoTextTest, SizesAndUptime)
{
    // Below 1 GiB the size is in whole megabytes. From there on it is in gigabytes, with one
    // decimal for small values and none for one such as 250 GB. Negative input counts as zero.
    EXPECT_EQ(ComputerInfoText::Bytes(500 * MiB), u"500 MB"_qs);
    EXPECT_EQ(ComputerInfoText::Bytes(GiB + GiB / 2), u"1.5 GB"_qs);
    EXPECT_EQ(ComputerInfoText::Bytes(GiB), u"1.0 GB"_qs);
    EXPECT_EQ(ComputerInfoText::Bytes(250 * GiB), u"250 GB"_qs);
    EXPECT_EQ(ComputerInfoText::Bytes(-5), u"0 MB"_qs);
    // 90,061 seconds are 86,400 + 3,600 + 61, so one day and one hour; the minute is dropped once
    // days are shown. 3,700 seconds leave 100 after the hour, which rounds down to 1 min.
    EXPECT_EQ(ComputerInfoText::Uptime(90'061), u"1 d 1 h"_qs);
    EXPECT_EQ(ComputerInfoText::Uptime(3'700), u"1 h 1 min"_qs);
    EXPECT_EQ(ComputerInfoText::Uptime(59), u"0 min"_qs);
    EXPECT_EQ(ComputerInfoText::Uptime(-100), u"0 min"_qs);
    EXPECT_EQ(ComputerInfoText::Space(500 * MiB, 2 * GiB), u"500 MB free of 2.0 GB"_qs);
    // The first argument is the free space: 25 free of 100 means 75 percent used. Free space above
    // the total or below zero is held to 0 or 100 percent, and a total of zero gives 0 instead of
    // a division by zero.
    EXPECT_DOUBLE_EQ(ComputerInfoText::UsedPercent(25, 100), 75);
    EXPECT_DOUBLE_EQ(ComputerInfoText::UsedPercent(150, 100), 0);
    EXPECT_DOUBLE_EQ(ComputerInfoText::UsedPercent(-50, 100), 100);
    EXPECT_DOUBLE_EQ(ComputerInfoText::UsedPercent(5, 0), 0);

    // Numbers follow the formatting culture.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
    const QString swiss = ComputerInfoText::Bytes(GiB + GiB / 2);
    QLocale::setDefault(saved);
    EXPECT_EQ(swiss, u"1.5 GB"_qs);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString french = ComputerInfoText::Bytes(GiB + GiB / 2);
    QLocale::setDefault(saved);
    EXPECT_EQ(french, u"1,5 GB"_qs);
}

TEST_F(ComputerInfoTextTest, AntivirusStates)
{
    EXPECT_EQ(ComputerInfoText::Antivirus(AntivirusDto(u"Defender"_qs, u"on"_qs, true)),
              u"Defender: active, up to date"_qs);
    EXPECT_EQ(ComputerInfoText::Antivirus(AntivirusDto(u"Defender"_qs, u"on"_qs, false)),
              u"Defender: active, signatures out of date"_qs);
    EXPECT_EQ(ComputerInfoText::Antivirus(AntivirusDto(u"Avast"_qs, u"snoozed"_qs, true)),
              u"Avast: paused"_qs);
    EXPECT_EQ(ComputerInfoText::Antivirus(AntivirusDto(u"Avast"_qs, u"expired"_qs, true)),
              u"Avast: expired"_qs);
    // The state is compared with its case, so "ON" is not "on" and falls through to off. The
    // signature note appears for the active state and is left out for paused and expired, even
    // with the flag set.
    EXPECT_EQ(ComputerInfoText::Antivirus(AntivirusDto(u"Avast"_qs, u"ON"_qs, true)), u"Avast: off"_qs);
}

TEST_F(ComputerInfoTextTest, ReportHoldsOneLinePerItem)
{
    const ComputerInfoDto info =
        Info(u"corp.local"_qs, u"22631"_qs,
             MakeList<std::optional<AntivirusDto>>({AntivirusDto(u"Defender"_qs, u"on"_qs, true)}), false);
    // The report shows the time in the zone and short format of the machine running the test, so
    // the expected stamp is built the same way instead of being a fixed string.
    const QDateTime collected = info.CollectedAt().ToQDateTime().toLocalTime();
    const QString stamp = QLocale().toString(collected.date(), QLocale::ShortFormat) + u" "_qs +
                          QLocale().toString(collected.time(), QLocale::ShortFormat);
    // The null disk entry leaves no line. Without a label, drive D: keeps its own colon and the
    // separator follows directly, hence the double colon. Wi-Fi ends after its address because
    // gateway and MAC are empty.
    EXPECT_EQ(ComputerInfoText::Report(info),
              u"Computer: PC-01 (corp.local)\n"
              u"Session: none (sign-in screen)\n"
              u"Hardware: Dell\n"
              u"System: Windows 11 Pro (build 22631), x64\n"
              u"Running for: 1 d 1 h\n"
              u"Processor: Intel Core i5 (1 logical processor)\n"
              u"Memory: 16.0 GB (6.5 GB free)\n"
              u"Disk C: “System”: 120 GB free of 500 GB\n"
              u"Disk D:: 500 MB free of 2.0 GB\n"
              u"Network Ethernet: 192.168.1.20, fe80::1 ; gateway 192.168.1.1 ; "
              u"MAC 00-11-22-33-44-55\n"
              u"Network Wi-Fi: 10.0.0.5\n"
              u"Antivirus: Defender: active, up to date\n"
              u"Kestova agent 3.2.1, collected on "_qs +
                  stamp);
}

TEST_F(ComputerInfoTextTest, ReportWithoutDomainBuildOrAntivirusList)
{
    // The null list stands for an unknown antivirus state, the empty list further down for a known
    // absence. Lines are picked by position: the computer comes first, the system fourth, the
    // antivirus text last but one and the agent line last, so a new report line would shift these
    // indexes.
    const QStringList unknown =
        ComputerInfoText::Report(Info(QString(), QString(), nullptr, true)).split(u'\n');
    EXPECT_EQ(unknown[0], u"Computer: PC-01"_qs);
    EXPECT_EQ(unknown[3], u"System: Windows 11 Pro, x64"_qs);
    EXPECT_EQ(
        unknown[unknown.size() - 2],
        u"Information not available (Windows Security Center missing, for example on Windows Server)."_qs);
    EXPECT_TRUE(unknown.back().startsWith(u"Kestova agent 3.2.1 (administrator rights), collected on "_qs));

    const QStringList none =
        ComputerInfoText::Report(Info(QString(), QString(), MakeList<std::optional<AntivirusDto>>({}), false))
            .split(u'\n');
    EXPECT_EQ(none[none.size() - 2], u"No antivirus registered with Windows Security Center."_qs);
}

} // namespace
