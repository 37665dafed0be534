/*
 * Plays the Settings portal on a given bus connection: it answers reads with the current scheme
 * and announces changes. Both read slots pass through one check of the setting's name, which also
 * counts them.
 */
#include "PortalStandIn.h"

#include <QDBusMessage>

namespace Kestova::Testing::Themes {

PortalStandIn::PortalStandIn(QDBusConnection bus, uint scheme, bool readOneKnown)
    : bus_(std::move(bus)), scheme_(scheme), readOneKnown_(readOneKnown)
{
}

bool PortalStandIn::Register(bool claimName)
{
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // already read from it.
    if (!bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    return !claimName || bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void PortalStandIn::SetScheme(uint scheme)
{
    // Stored before the signal, so a read that follows it gets the new value. Setting the same
    // scheme again is announced too.
    scheme_ = scheme;
    Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                          QDBusVariant(scheme));
}

bool PortalStandIn::Known(const QString& ns, const QString& key)
{
    ++reads_;
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        return true;
    // This answers the call itself; the empty value the slots return afterwards is not sent.
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("no such setting"));
    return false;
}

QDBusVariant PortalStandIn::ReadOne(const QString& ns, const QString& key)
{
    if (!readOneKnown_) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("ReadOne"));
        return {};
    }
    if (!Known(ns, key))
        return {};
    return QDBusVariant(scheme_);
}

QDBusVariant PortalStandIn::Read(const QString& ns, const QString& key)
{
    if (!Known(ns, key))
        return {};
    // The old method wraps the value in one more variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
}

} // namespace Kestova::Testing::Themes
