#pragma once

#include "CameraPicture.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <atomic>

class QSGTexture;

namespace Tarnivex::Views {

// Draws a CameraPicture on black, clipped to its bounds, optionally mirrored (the technician's own
// preview). The texture is made again only when the picture changed; each window has its own.
class CameraView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        Tarnivex::Views::CameraPicture* picture READ Picture WRITE SetPicture NOTIFY pictureChanged FINAL)
    Q_PROPERTY(bool mirror READ Mirror WRITE SetMirror NOTIFY mirrorChanged FINAL)
    Q_PROPERTY(Stretch stretch READ StretchMode WRITE SetStretch NOTIFY stretchChanged FINAL)
public:
    enum class Stretch { None, Fill, Uniform, UniformToFill };
    Q_ENUM(Stretch)

    explicit CameraView(QQuickItem* parent = nullptr);
    ~CameraView() override;

    CameraPicture* Picture() const { return picture_; }
    void SetPicture(CameraPicture* picture);
    bool Mirror() const { return mirror_; }
    void SetMirror(bool mirror);
    Stretch StretchMode() const { return stretch_; }
    void SetStretch(Stretch stretch);

    // The pictures drawn so far (any thread: the render thread counts them).
    int DrawnFrames() const { return drawn_.load(); }

    // Where a picture of that size goes in the bounds, and which part of it is shown (in its pixels).
    static std::pair<QRectF, QRectF> Place(QSizeF bounds, QSizeF picture, Stretch stretch);

Q_SIGNALS:
    void pictureChanged();
    void mirrorChanged();
    void stretchChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void releaseResources() override;

private:
    void Follow(CameraPicture* picture);
    void OnChanged();

    QPointer<CameraPicture> picture_;
    QPointer<CameraPicture> followed_;
    QMetaObject::Connection changedConnection_;
    bool mirror_ = false;
    Stretch stretch_ = Stretch::Uniform;
    bool textureDirty_ = true;
    std::atomic<int> drawn_{0};
};

} // namespace Tarnivex::Views
