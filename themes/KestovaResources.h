#pragma once

#include "ThemeBrush.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace Tarnivex::Themes {

// The brand: four colours, ten brushes and two overrides of the standard control theme, the same in
// every variant, and the brand artwork (KestovaArt) as image sources. Brushes are built on their first
// lookup and shared from then on.
class KestovaResources : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Brand)
    QML_SINGLETON
    Q_PROPERTY(QUrl markImage READ MarkImage CONSTANT FINAL)
    Q_PROPERTY(QUrl logoOnLightImage READ LogoOnLightImage CONSTANT FINAL)
    Q_PROPERTY(QUrl logoOnDarkImage READ LogoOnDarkImage CONSTANT FINAL)
    Q_PROPERTY(QUrl wavesImage READ WavesImage CONSTANT FINAL)

public:
    static KestovaResources& Shared();
    static KestovaResources* create(QQmlEngine*, QJSEngine*) { return &Shared(); }

    // The keys in the order they are added.
    static const QStringList& Keys();
    // A colour, a ThemeBrush*, the ButtonPadding sides or the TextControlThemeMinHeight number.
    QVariant Lookup(const QString& key);
    bool IsBuilt(const QString& key) const { return built_.contains(key); }

    Q_INVOKABLE QVariant value(const QString& key) { return Lookup(key); }
    Q_INVOKABLE QColor color(const QString& key);
    Q_INVOKABLE Tarnivex::Themes::ThemeBrush* brush(const QString& key);

    static QUrl MarkImage();
    static QUrl LogoOnLightImage();
    static QUrl LogoOnDarkImage();
    static QUrl WavesImage();

private:
    KestovaResources();
    QHash<QString, QVariant> built_;
};

} // namespace Tarnivex::Themes
