#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnivex::Core {

// The base of the main window's model and of the page models that the shell builds. A page is disposed
// exactly when it stops being shown; Dispose ends what the page started (probes, timers, children).
class ViewModelBase : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    virtual void Dispose() {}
};

} // namespace Tarnivex::Core
