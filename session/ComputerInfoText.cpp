/*
 * Formats the figures collected from a computer as localized text. Report builds its lines in a
 * fixed order, leaving out or rewording those whose data is missing, and relies on the smaller
 * public formatters for sizes, uptime, disks and antivirus products. Nothing is stored between
 * calls.
 */
#include "session/ComputerInfoText.h"

#include "localization/TextArg.h"
#include "localization/ViewerTexts.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace Tarnivex::Session {
namespace {

using Localization::ViewerTexts;

constexpr std::int64_t Mebibyte = std::int64_t{1} << 20;
constexpr std::int64_t Gibibyte = std::int64_t{1} << 30;

// Text made of spaces alone counts as missing, like an empty or null one.
bool Given(const QString& text)
{
    return !text.trimmed().isEmpty();
}

QString LocalDate(const Contracts::DateTimeOffset& time, bool date)
{
    // The instant is shown in the time zone of the machine running this code, not that of the
    // computer described.
    const QDateTime local = time.ToQDateTime().toLocalTime();
    const QLocale locale;
    return date ? locale.toString(local.date(), QLocale::ShortFormat)
                : locale.toString(local.time(), QLocale::ShortFormat);
}

QString NetworkLine(const Contracts::NetworkAdapterDto& adapter)
{
    // Parts are collected before joining so that a missing one leaves no stray separator: without
    // a gateway the line goes straight from the addresses to the MAC part.
    QStringList parts;
    // The list may be absent as well as empty; both add no part.
    if (adapter.Addresses() && !adapter.Addresses()->empty()) {
        QStringList addresses(adapter.Addresses()->begin(), adapter.Addresses()->end());
        parts << addresses.join(u", "_qs);
    }
    if (Given(adapter.Gateway())) {
        parts << ViewerTexts::ReportGateway(adapter.Gateway());
    }
    if (Given(adapter.MacAddress())) {
        parts << u"MAC "_qs + adapter.MacAddress();
    }
    return ViewerTexts::ReportNetwork(adapter.Name(), parts.join(u" ; "_qs));
}

} // namespace

QString ComputerInfoText::Bytes(std::int64_t bytes)
{
    const QLocale locale;
    // Precision falls as sizes grow: 150 GiB is passed on as 150 with no decimals, 1.5 GiB with
    // one decimal. The larger limit has to be tested first, since such sizes also pass the next
    // test.
    if (bytes >= 100 * Gibibyte) {
        return ViewerTexts::Gigabytes(
            Localization::FormatDecimal(static_cast<double>(bytes) / Gibibyte, 0, 0, locale));
    }
    if (bytes >= Gibibyte) {
        return ViewerTexts::Gigabytes(
            Localization::FormatDecimal(static_cast<double>(bytes) / Gibibyte, 1, 1, locale));
    }
    // Below 1 GiB the size is in whole mebibytes, so 512 MiB gives 512. A negative size is shown
    // as 0.
    return ViewerTexts::Megabytes(Localization::FormatDecimal(
        static_cast<double>(std::max<std::int64_t>(bytes, 0)) / Mebibyte, 0, 0, locale));
}

QString ComputerInfoText::Uptime(std::int64_t seconds)
{
    // A negative uptime counts as 0. For 93,784 seconds the parts are 1 day, 2 hours and 3
    // minutes.
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t days = seconds / 86'400;
    const std::int64_t hours = seconds / 3'600 % 24;
    const std::int64_t minutes = seconds / 60 % 60;
    // The two largest units are enough: those 93,784 seconds read as 1 day and 2 hours, and the
    // minutes are dropped. Under an hour the minutes stand alone, 0 included.
    if (days > 0) {
        return ViewerTexts::UptimeDays(days, hours);
    }
    if (hours > 0) {
        return ViewerTexts::UptimeHours(hours, minutes);
    }
    return ViewerTexts::UptimeMinutes(minutes);
}

QString ComputerInfoText::Space(std::int64_t freeBytes, std::int64_t totalBytes)
{
    return ViewerTexts::FreeOf(Bytes(freeBytes), Bytes(totalBytes));
}

double ComputerInfoText::UsedPercent(std::int64_t freeBytes, std::int64_t totalBytes)
{
    // An unknown or empty disk counts as unused, which also avoids a division by zero.
    if (totalBytes <= 0) {
        return 0;
    }
    // Converting before subtracting avoids integer overflow. 25 free of 100 gives 75; more free
    // than total would be negative and is clamped to 0.
    const double used = (static_cast<double>(totalBytes) - static_cast<double>(freeBytes)) * 100.0 /
                        static_cast<double>(totalBytes);
    return std::clamp(used, 0.0, 100.0);
}

QString ComputerInfoText::DiskName(const Contracts::DiskInfoDto& disk)
{
    if (Given(disk.Label())) {
        return ViewerTexts::DiskWithLabel(disk.Name(), disk.Label());
    }
    return disk.Name();
}

QString ComputerInfoText::Antivirus(const Contracts::AntivirusDto& antivirus)
{
    // The comparisons are exact and case-sensitive, and any state not listed here is worded as
    // off. Whether the product is up to date matters only while it is on.
    const QString& state = antivirus.State();
    if (state == u"on"_qs) {
        return antivirus.UpToDate() ? ViewerTexts::AntivirusOnUpToDate(antivirus.Name())
                                    : ViewerTexts::AntivirusOnOutdated(antivirus.Name());
    }
    if (state == u"snoozed"_qs) {
        return ViewerTexts::AntivirusSnoozed(antivirus.Name());
    }
    if (state == u"expired"_qs) {
        return ViewerTexts::AntivirusExpired(antivirus.Name());
    }
    return ViewerTexts::AntivirusOff(antivirus.Name());
}

QString ComputerInfoText::Report(const Contracts::ComputerInfoDto& info)
{
    QStringList lines;
    lines << (Given(info.Domain()) ? ViewerTexts::ReportComputerDomain(info.ComputerName(), info.Domain())
                                   : ViewerTexts::ReportComputer(info.ComputerName()));
    lines << (Given(info.SessionUser()) ? ViewerTexts::ReportSession(info.SessionUser())
                                        : ViewerTexts::ReportSession(ViewerTexts::NoSession()));
    // Manufacturer and model are joined from what is given, so one alone brings no extra space;
    // with neither, the line is left out.
    QStringList hardware;
    for (const QString& part : {info.Manufacturer(), info.Model()}) {
        if (Given(part)) {
            hardware << part;
        }
    }
    if (!hardware.isEmpty()) {
        lines << ViewerTexts::ReportHardware(hardware.join(QLatin1Char(' ')));
    }
    lines << (Given(info.OperatingSystemBuild())
                  ? ViewerTexts::ReportSystemBuild(info.OperatingSystem(), info.OperatingSystemBuild(),
                                                   info.Architecture())
                  : ViewerTexts::ReportSystem(info.OperatingSystem(), info.Architecture()));
    lines << ViewerTexts::ReportUptime(Uptime(info.UptimeSeconds()));
    lines << ViewerTexts::ReportProcessor(info.Processor(),
                                          ViewerTexts::LogicalProcessors(info.LogicalProcessors()));
    lines << ViewerTexts::ReportMemory(Bytes(info.MemoryTotalBytes()), Bytes(info.MemoryAvailableBytes()));
    // An absent list adds no disk line and no notice, and the networks below are treated alike.
    // Antivirus is the exception.
    if (info.Disks()) {
        for (const auto& disk : *info.Disks()) {
            if (disk) {
                lines << ViewerTexts::ReportDisk(DiskName(*disk),
                                                 Space(disk->FreeBytes(), disk->TotalBytes()));
            }
        }
    }
    if (info.Networks()) {
        for (const auto& adapter : *info.Networks()) {
            if (adapter) {
                lines << NetworkLine(*adapter);
            }
        }
    }
    // An absent list means the state could not be told, which is worded differently from a list
    // that names no product.
    if (!info.Antivirus()) {
        lines << ViewerTexts::NoAntivirusUnknown();
    } else {
        // Counts real entries instead of testing for an empty list, so a list holding nothing but
        // null entries also reads as no antivirus.
        bool any = false;
        for (const auto& product : *info.Antivirus()) {
            if (product) {
                lines << ViewerTexts::ReportAntivirus(Antivirus(*product));
                any = true;
            }
        }
        if (!any) {
            lines << ViewerTexts::NoAntivirus();
        }
    }
    const QString date = LocalDate(info.CollectedAt(), true);
    const QString time = LocalDate(info.CollectedAt(), false);
    lines << (info.Elevated() ? ViewerTexts::ReportAgentElevated(info.AgentVersion(), date, time)
                              : ViewerTexts::ReportAgent(info.AgentVersion(), date, time));
    return lines.join(QLatin1Char('\n'));
}

} // namespace Tarnivex::Session
