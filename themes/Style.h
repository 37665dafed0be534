#pragma once

#include "StyleSheet.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqml.h>

class QQuickItem;

namespace Tarnivex::Themes {

class ThemeAttached;

// An element of the style sheet: the item says what kind of element it is, which style classes it
// carries and which states hold; the attached object answers with the settings that the matching
// styles give it, resolved in the theme variant in force at the item, and with the text colour, font
// and size it passes on to what lies inside. Styled ancestors are found through the nearest styled
// items above, so "A B" and "A > B" selectors see the styled tree.
class StyleAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString kind READ Kind WRITE SetKind NOTIFY changed FINAL)
    Q_PROPERTY(QString classes READ Classes WRITE SetClasses NOTIFY changed FINAL)
    Q_PROPERTY(bool pointerOver READ PointerOver WRITE SetPointerOver NOTIFY changed FINAL)
    Q_PROPERTY(bool pressed READ Pressed WRITE SetPressed NOTIFY changed FINAL)
    Q_PROPERTY(bool checked READ Checked WRITE SetChecked NOTIFY changed FINAL)
    Q_PROPERTY(bool enabled READ Enabled WRITE SetEnabled NOTIFY changed FINAL)
    // The element's own settings (over the standard control theme's metrics for controls).
    Q_PROPERTY(QVariantMap values READ Values NOTIFY changed FINAL)
    // The settings of a button's face.
    Q_PROPERTY(QVariantMap part READ Part NOTIFY changed FINAL)
    Q_PROPERTY(QColor foreground READ Foreground NOTIFY changed FINAL)
    Q_PROPERTY(QColor faceBackground READ FaceBackground NOTIFY changed FINAL)
    Q_PROPERTY(QColor faceBorder READ FaceBorder NOTIFY changed FINAL)
    Q_PROPERTY(double fontSize READ FontSize NOTIFY changed FINAL)
    Q_PROPERTY(QString fontFamily READ FontFamily NOTIFY changed FINAL)
    Q_PROPERTY(int fontWeight READ FontWeight NOTIFY changed FINAL)
    // Placement in a layout slot from the horizontal and vertical alignment settings (Qt::Alignment).
    Q_PROPERTY(int alignment READ Alignment NOTIFY changed FINAL)

public:
    explicit StyleAttached(QObject* owner);

    QString Kind() const { return element_.Kind; }
    void SetKind(const QString& kind);
    QString Classes() const { return classes_; }
    void SetClasses(const QString& classes);
    bool PointerOver() const { return element_.PointerOver; }
    void SetPointerOver(bool on);
    bool Pressed() const { return element_.Pressed; }
    void SetPressed(bool on);
    bool Checked() const { return element_.Checked; }
    void SetChecked(bool on);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    QVariantMap Values() const { return values_; }
    QVariantMap Part() const { return part_; }
    QColor Foreground() const { return foreground_; }
    QColor FaceBackground() const { return faceBackground_; }
    QColor FaceBorder() const { return faceBorder_; }
    double FontSize() const { return fontSize_; }
    QString FontFamily() const { return fontFamily_; }
    int FontWeight() const { return fontWeight_; }
    int Alignment() const;

    const StyleElement& Element() const { return element_; }
    StyleAttached* ParentNode() const { return parentNode_; }
    // The attached object of an item, if it has one.
    static StyleAttached* Find(QObject* object);

Q_SIGNALS:
    void changed();
    // The outputs changed, or (`structural`) this element or one above it changed its kind, classes,
    // states or place, which selectors of the elements inside may depend on.
    void invalidated(bool structural);

private:
    void ResolveAncestry();
    void Recompute(bool structural);

    QPointer<QQuickItem> item_;
    ThemeAttached* theme_;
    QPointer<StyleAttached> parentNode_;
    QMetaObject::Connection parentConnection_;
    StyleElement element_;
    QString classes_;
    bool enabled_ = true;

    QVariantMap values_;
    QVariantMap part_;
    QColor foreground_;
    QColor faceBackground_;
    QColor faceBorder_;
    double fontSize_ = 13;
    QString fontFamily_;
    int fontWeight_ = 400;
};

class Style : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Style is an attached property")
    QML_ATTACHED(Tarnivex::Themes::StyleAttached)

public:
    static StyleAttached* qmlAttachedProperties(QObject* object) { return new StyleAttached(object); }
};

} // namespace Tarnivex::Themes
