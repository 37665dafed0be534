#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>
#include <stdexcept>

namespace Tarnivex::App {

// An existing notice resource could not be read.
class NoticeReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The licence notices the console carries, gathered when it is built into three text resources: the
// native libraries, what is compiled into the program, and the data, images and fonts. Read anew for each
// notices window.
class ThirdPartyNotices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static const char* const ResourceNames[3];

    using QObject::QObject;

    // The three texts joined by two empty lines, or a fixed message when none is present.
    static QString Read();
    // The same from another folder than the program's resources (":/").
    static QString ReadFrom(const QString& folder);

    // The resource's text without its trailing white space; none when it does not exist. Throws
    // NoticeReadError when it exists but cannot be read.
    static std::optional<QString> ReadResource(const QString& name);
    static std::optional<QString> ReadResource(const QString& folder, const QString& name);

    Q_INVOKABLE QString read() const { return Read(); }
};

} // namespace Tarnivex::App
