/*
 * Works out the version, computer name and User-Agent text that the console gives about itself.
 * The common instance is built once, on first use, from the build's version and the host's own
 * data. Names are cleaned part by part, then joined, then cut to length.
 */
#include "server/http/ClientInfo.h"

#include "BuildConfig.h"
#include "localization/SessionTexts.h"

#include <QSysInfo>

#include <stdexcept>

namespace Tarnivex::Server {

namespace {

constexpr qsizetype MaxDeviceName = 100;

bool IsControlOrFormat(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

ClientInfo::ClientInfo(const QString& version, const QString& deviceName)
{
    if (version.trimmed().isEmpty())
        throw std::invalid_argument("version");
    if (deviceName.trimmed().isEmpty())
        throw std::invalid_argument("deviceName");
    version_ = version;
    deviceName_ = TruncateDeviceName(deviceName);
}

const ClientInfo& ClientInfo::Current()
{
    static const ClientInfo current(CurrentVersion(), BuildDeviceName());
    return current;
}

QString ClientInfo::UserAgent() const
{
    return u"Tarnivex.App/"_qs + version_ + u" ("_qs + OperatingSystemFamily() + u")"_qs;
}

QString ClientInfo::CurrentVersion()
{
    QString informational = QString::fromUtf8(BuildConfig::ConsoleVersion);
    const auto plus = informational.indexOf(u'+');
    // Drops build metadata: "1.4.2+abc" becomes "1.4.2". A plus at index 0 is left, since cutting
    // there would leave nothing.
    if (plus > 0)
        informational.truncate(plus);
    if (!informational.trimmed().isEmpty())
        return informational;
    return u"0.0.0"_qs;
}

QString ClientInfo::BuildDeviceName()
{
    return BuildDeviceName(QSysInfo::machineHostName(), QSysInfo::prettyProductName());
}

QString ClientInfo::BuildDeviceName(const QString& machineName, const QString& description)
{
    const QString machine = Clean(machineName);
    const QString system = Clean(description);
    QString name = system.isEmpty() ? machine : machine + u" ("_qs + system + u")"_qs;
    if (name.trimmed().isEmpty())
        name = Localization::SessionTexts::UnknownComputer();
    return TruncateDeviceName(name);
}

QString ClientInfo::TruncateDeviceName(const QString& name)
{
    if (name.size() <= MaxDeviceName)
        return name;
    // Sizes count UTF-16 units. If the 100th unit opens a surrogate pair, the cut falls after 99
    // units, so that no half character ends the name.
    const qsizetype cut = name.at(MaxDeviceName - 1).isHighSurrogate() ? MaxDeviceName - 1 : MaxDeviceName;
    return name.left(cut);
}

QString ClientInfo::Clean(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    // Tabs and line breaks are control characters too. They are kept here so that simplified() can
    // make them a space: "a\tb" gives "a b", not "ab".
    for (QChar c : text)
        if (!IsControlOrFormat(c) || c.isSpace())
            kept.append(c);
    return kept.simplified();
}

} // namespace Tarnivex::Server
