#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// One theme variant: a key and the light or dark base whose look it falls back to. The ten variants
// are shared objects owned by AppThemes; two variants are the same when their keys are equal.
class ThemeVariant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the theme variants come from AppThemes")
    Q_PROPERTY(QString key READ Key CONSTANT FINAL)
    Q_PROPERTY(bool isDark READ IsDark CONSTANT FINAL)

public:
    ThemeVariant(QString key, bool basedOnDark, QObject* parent = nullptr);

    QString Key() const { return key_; }
    // True when the variant is based on the dark base variant.
    bool IsDark() const { return basedOnDark_; }
    QString ToString() const { return key_; }

    // The same object, or both present with equal keys.
    static bool Same(const ThemeVariant* a, const ThemeVariant* b);

private:
    QString key_;
    bool basedOnDark_;
};

} // namespace Tarnivex::Themes
