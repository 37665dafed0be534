/*
 * Turns one computer's inventory into the heading, subtitle and list of sections that a view can
 * display. Build() fills one entry list per section through the Add helpers, then wraps it with
 * its title. An entry is a map whose "kind" is row, gauge or note, which tells the reader of the
 * list which other keys to expect. Blank values either drop their row or are replaced by a
 * fallback text, and the disk, network and antivirus sections show a note when they have nothing
 * to list.
 */
#include "views/screen/ComputerInfoSections.h"

#include "localization/ComputerInfoTexts.h"
#include "localization/ViewerTexts.h"
#include "session/ComputerInfoText.h"

#include <QLocale>
#include <QStringList>
#include <QVariantMap>

namespace Tarnivex::Views {

using Localization::ComputerInfoTexts;
using Session::ComputerInfoText;

namespace {

// A blank value leaves the row out, so callers can pass optional fields without testing them.
// Trimming serves the test only; the value is stored as given.
void AddRow(QVariantList& entries, const QString& label, const QString& value)
{
    if (value.trimmed().isEmpty())
        return;
    entries.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("row")},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("value"), value}});
}

// Takes the used share, not the free one. The limit itself already counts as danger.
void AddGauge(QVariantList& entries, double percent)
{
    entries.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("gauge")},
                               {QStringLiteral("percent"), percent},
                               {QStringLiteral("danger"), percent >= ComputerInfoSections::DangerPercent}});
}

void AddNote(QVariantList& entries, const QString& text, bool warning)
{
    entries.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("note")},
                               {QStringLiteral("value"), text},
                               {QStringLiteral("warning"), warning}});
}

QVariantMap Section(const QString& title, const QVariantList& entries)
{
    return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("entries"), entries}};
}

// Text made only of spaces counts as missing, as in AddRow(), so the fallback keeps a row that
// would otherwise disappear.
QString OrElse(const QString& value, const QString& fallback)
{
    return value.trimmed().isEmpty() ? fallback : value;
}

// A size the computer did not give comes as none or 0: shown as unknown, never as an empty or full gauge.
// The free space's row, and its gauge when both sizes are known.
void AddSpace(QVariantList& entries, const QString& label, std::int64_t freeBytes, std::int64_t totalBytes,
              const QString& suffix)
{
    // The total is tested first because the text for unknown free space quotes it. The suffix is
    // added in each case, so a disk's format still shows when its sizes are unknown.
    if (totalBytes <= 0) {
        AddRow(entries, label, ComputerInfoTexts::UnknownSize() + suffix);
        return;
    }
    if (freeBytes <= 0) {
        AddRow(entries, label, ComputerInfoTexts::UnknownFree(ComputerInfoText::Bytes(totalBytes)) + suffix);
        return;
    }
    AddRow(entries, label, ComputerInfoText::Space(freeBytes, totalBytes) + suffix);
    AddGauge(entries, ComputerInfoText::UsedPercent(freeBytes, totalBytes));
}

} // namespace

QString ComputerInfoSections::Heading(const Contracts::ComputerInfoDto& info)
{
    return ComputerInfoTexts::HeadingOf(info.ComputerName());
}

QString ComputerInfoSections::Subtitle(const Contracts::ComputerInfoDto& info)
{
    const QString version = OrElse(info.AgentVersion(), ComputerInfoTexts::UnknownVersion());
    // A record without its collection time carries the zero instant (the year 1).
    if (info.CollectedAt().UtcTicks() <= 0 || info.CollectedAt().ToQDateTime().date().year() <= 1)
        return info.Elevated() ? ComputerInfoTexts::CollectedNoDateElevated(version)
                               : ComputerInfoTexts::CollectedNoDate(version);
    // The instant is shown in the time zone of the machine running the viewer, not that of the
    // computer described, and in the default locale's short formats.
    const QDateTime local = info.CollectedAt().ToQDateTime().toLocalTime();
    const QLocale locale;
    const QString date = locale.toString(local.date(), QLocale::ShortFormat);
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    return info.Elevated() ? ComputerInfoTexts::CollectedByElevated(date, time, version)
                           : ComputerInfoTexts::CollectedBy(date, time, version);
}

// Returns the same six sections in the same order whatever the record holds. Each list must be
// complete before it goes to Section(), which stores a copy: entries added afterwards would not
// appear.
QVariantList ComputerInfoSections::Build(const Contracts::ComputerInfoDto& info)
{
    QVariantList sections;

    QVariantList computer;
    // A blank name, manufacturer or model loses its row, while domain and session fall back to a
    // text saying there is none.
    AddRow(computer, ComputerInfoTexts::Name(), info.ComputerName());
    AddRow(computer, ComputerInfoTexts::Domain(), OrElse(info.Domain(), ComputerInfoTexts::NoDomain()));
    AddRow(computer, ComputerInfoTexts::Session(),
           OrElse(info.SessionUser(), ComputerInfoTexts::NoSession()));
    AddRow(computer, ComputerInfoTexts::Manufacturer(), info.Manufacturer());
    AddRow(computer, ComputerInfoTexts::Model(), info.Model());
    sections.append(Section(ComputerInfoTexts::SectionComputer(), computer));

    QVariantList system;
    AddRow(system, QStringLiteral("Windows"), info.OperatingSystem());
    AddRow(system, ComputerInfoTexts::Build(), info.OperatingSystemBuild());
    AddRow(system, ComputerInfoTexts::Architecture(), info.Architecture());
    AddRow(system, ComputerInfoTexts::Uptime(), ComputerInfoText::Uptime(info.UptimeSeconds()));
    sections.append(Section(ComputerInfoTexts::SectionSystem(), system));

    QVariantList processor;
    AddRow(processor, ComputerInfoTexts::Processor(), info.Processor());
    AddRow(processor, ComputerInfoTexts::LogicalProcessors(), QString::number(info.LogicalProcessors()));
    // Memory has its own wording when both sizes are known. Otherwise at least one is 0 or less,
    // so AddSpace() can only end in one of its two unknown texts and adds no gauge: a total of 16
    // GB with 0 available gives the unknown free text quoting 16 GB.
    if (info.MemoryTotalBytes() > 0 && info.MemoryAvailableBytes() > 0) {
        AddRow(processor, ComputerInfoTexts::Memory(),
               ComputerInfoTexts::MemoryValue(ComputerInfoText::Bytes(info.MemoryTotalBytes()),
                                              ComputerInfoText::Bytes(info.MemoryAvailableBytes())));
        // The helpers differ in argument order: MemoryValue() takes the total first, UsedPercent()
        // and AddSpace() the free amount first.
        AddGauge(processor,
                 ComputerInfoText::UsedPercent(info.MemoryAvailableBytes(), info.MemoryTotalBytes()));
    } else {
        AddSpace(processor, ComputerInfoTexts::Memory(), info.MemoryAvailableBytes(), info.MemoryTotalBytes(),
                 {});
    }
    sections.append(Section(ComputerInfoTexts::SectionProcessorMemory(), processor));

    QVariantList disks;
    if (info.Disks())
        for (const auto& disk : *info.Disks()) {
            if (!disk)
                continue;
            // The separator belongs to the suffix, so a disk without a format does not end in a
            // dangling dot.
            const QString format =
                disk->Format().trimmed().isEmpty() ? QString() : QStringLiteral(" · ") + disk->Format();
            AddSpace(disks, ComputerInfoText::DiskName(*disk), disk->FreeBytes(), disk->TotalBytes(), format);
        }
    // One note covers an absent list, an empty one and one holding only null entries.
    if (disks.isEmpty())
        AddNote(disks, ComputerInfoTexts::NoDisk(), false);
    sections.append(Section(ComputerInfoTexts::SectionDisks(), disks));

    QVariantList network;
    if (info.Networks())
        for (const auto& adapter : *info.Networks()) {
            if (!adapter)
                continue;
            // Each adapter becomes a single row with its details on separate lines: description,
            // addresses joined by commas, gateway, then MAC address.
            QStringList lines;
            if (!adapter->Description().trimmed().isEmpty())
                lines << adapter->Description();
            QStringList addresses;
            if (adapter->Addresses())
                for (const QString& address : *adapter->Addresses())
                    addresses << address;
            lines << addresses.join(QStringLiteral(", "));
            if (!adapter->Gateway().trimmed().isEmpty())
                lines << ComputerInfoTexts::Gateway(adapter->Gateway());
            if (!adapter->MacAddress().trimmed().isEmpty())
                lines << QStringLiteral("MAC ") + adapter->MacAddress();
            AddRow(network, adapter->Name(), lines.join(QLatin1Char('\n')));
        }
    // Also true when adapters were listed but had no details at all: their joined value is blank
    // and AddRow() leaves it out.
    if (network.isEmpty())
        AddNote(network, ComputerInfoTexts::NoNetwork(), false);
    sections.append(Section(ComputerInfoTexts::SectionNetwork(), network));

    QVariantList antivirus;
    // An absent list means the state is unknown and gives a plain note; a list that is present but
    // names no product gives a warning.
    if (info.Antivirus()) {
        for (const auto& product : *info.Antivirus()) {
            if (!product)
                continue;
            // Only a product that is both "on" and up to date avoids the warning. The comparison
            // is case-sensitive, so another state or spelling, such as "On", warns even when the
            // product is up to date.
            AddNote(antivirus, ComputerInfoText::Antivirus(*product),
                    !(product->State() == u"on" && product->UpToDate()));
        }
        if (antivirus.isEmpty())
            AddNote(antivirus, Localization::ViewerTexts::NoAntivirus(), true);
    } else {
        AddNote(antivirus, Localization::ViewerTexts::NoAntivirusUnknown(), false);
    }
    sections.append(Section(ComputerInfoTexts::SectionAntivirus(), antivirus));
    return sections;
}

} // namespace Tarnivex::Views
