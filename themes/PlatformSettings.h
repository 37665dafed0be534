#pragma once

#include <QObject>

namespace Tarnivex::Themes {

// The desktop's colour settings as the theme manager reads them: whether the desktop currently prefers
// dark colours, and a notification when that may have changed. Implementations never block the caller.
class PlatformSettings : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PlatformSettings() override = default;

    virtual bool PrefersDark() const = 0;

Q_SIGNALS:
    // May be emitted on any thread; receivers only queue work.
    void colorValuesChanged();
};

} // namespace Tarnivex::Themes
