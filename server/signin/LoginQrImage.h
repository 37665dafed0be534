#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace Tarnivex::SignIn {

// Draws the enrolment QR picture that the page model decoded, scaled without smoothing by the largest whole
// multiple that fits, so that the modules stay sharp and equally wide.
class LoginQrImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ Image WRITE SetImage NOTIFY imageChanged FINAL)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged FINAL)
public:
    explicit LoginQrImage(QQuickItem* parent = nullptr);

    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    bool HasImage() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
};

} // namespace Tarnivex::SignIn
