#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace Tarnivex::SignIn {

// Draws the enrolment QR picture that the page model decoded. The picture is first reduced to one black or
// white pixel per module (the server may send it enlarged, with soft edges), then drawn without smoothing
// at the largest whole number of device pixels per module that fits, so that the modules stay sharp and
// equally wide.
class LoginQrImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ Image WRITE SetImage NOTIFY imageChanged FINAL)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged FINAL)
    // Modules across the picture, its quiet zone included; 0 without a picture.
    Q_PROPERTY(int moduleCount READ ModuleCount NOTIFY imageChanged FINAL)
public:
    explicit LoginQrImage(QQuickItem* parent = nullptr);

    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    bool HasImage() const { return !image_.isNull(); }
    int ModuleCount() const { return modules_.width(); }

    // `picture` with one pixel per module, black or white; the picture as it is when no code is found in it.
    static QImage ModuleGrid(const QImage& picture);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
    QImage modules_;
};

} // namespace Tarnivex::SignIn
