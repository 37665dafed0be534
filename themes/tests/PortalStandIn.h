#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

namespace Kestova::Testing::Themes {

// The Settings interface of a desktop portal, with the one setting the console reads.
class PortalStandIn final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // `readOneKnown` false acts like a portal older than version 2, which only has Read.
    PortalStandIn(QDBusConnection bus, uint scheme, bool readOneKnown = true);
    // `claimName` false exports the object without taking the portal's name, as an impostor would.
    bool Register(bool claimName = true);
    // Changes the colour scheme and announces it as the portal does.
    void SetScheme(uint scheme);
    int Reads() const { return reads_; }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& ns, const QString& key);
    QDBusVariant Read(const QString& ns, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool Known(const QString& ns, const QString& key);

    QDBusConnection bus_;
    uint scheme_;
    bool readOneKnown_;
    int reads_ = 0;
};

} // namespace Kestova::Testing::Themes
