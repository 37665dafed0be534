#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::App {

// Catalog texts for the shell's views, by "Catalog.Key". The language is fixed for the whole run, so a
// text read once stays right.
class ShellTr : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString get(const QString& qualifiedKey) const;
};

} // namespace Tarnivex::App
