#pragma once

#include "PlatformSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <chrono>

namespace Tarnivex::Themes {

// The desktop's light or dark preference, read from the freedesktop appearance setting "color-scheme"
// through the XDG desktop portal's Settings interface. Every call is asynchronous; until the portal has
// answered, and whenever no portal answers, the desktop counts as light.
class PortalColorScheme final : public PlatformSettings {
    Q_OBJECT

public:
    // `timeout` bounds each read; the session bus is the usual `bus`.
    explicit PortalColorScheme(QDBusConnection bus,
                               std::chrono::milliseconds timeout = std::chrono::seconds(3),
                               QObject* parent = nullptr);

    bool PrefersDark() const override { return dark_; }
    // True once the first read has an answer or has failed.
    bool IsSettled() const { return settled_; }

    // The portal's values: 0 no preference, 1 prefers dark, 2 prefers light.
    static bool IsDarkScheme(uint value) { return value == 1; }

Q_SIGNALS:
    // The first read has finished, answered or not.
    void settled();

private Q_SLOTS:
    void OnSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value,
                          const QDBusMessage& message);

private:
    void Read(const QString& method);
    void Take(uint value);
    void Settle();

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    // The unique bus name of the portal that answered the last read.
    QString owner_;
    bool dark_ = false;
    bool settled_ = false;
};

} // namespace Tarnivex::Themes
