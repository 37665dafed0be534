#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// A font family value: an ordered list of family names of which the first one available is used.
class ThemeFontFamily : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("font families come from the palettes")
    Q_PROPERTY(QStringList names READ Names CONSTANT FINAL)
    Q_PROPERTY(QString family READ Family CONSTANT FINAL)

public:
    explicit ThemeFontFamily(QStringList names, QObject* parent = nullptr);

    const QStringList& Names() const { return names_; }
    // The first name that the font database knows, resolved when the value is built.
    QString Family() const { return family_; }

private:
    QStringList names_;
    QString family_;
};

} // namespace Tarnivex::Themes
