#pragma once

#include "protocols/ScreenLayoutProtocol.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Tarnivex::Views {

class ScreenSurface;

// The panel of a view's screen surfaces, laid out like the remote monitors: fitted into the panel with a gap
// of 6 between neighbours, or at their natural size (one remote pixel on one device pixel; its implicit
// size is then the screens' bounds, for the scroll view around it). Its children are ScreenSurfaces,
// added and removed by the view. UI thread.
class ScreensPanel : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool actualSize READ ActualSize WRITE SetActualSize NOTIFY actualSizeChanged FINAL)

public:
    explicit ScreensPanel(QQuickItem* parent = nullptr);

    const std::vector<Contracts::Screen::ScreenInfo>& Screens() const { return screens_; }
    void SetScreens(std::vector<Contracts::Screen::ScreenInfo> screens);
    bool ActualSize() const { return actualSize_; }
    void SetActualSize(bool on);

    // The surfaces in child order.
    std::vector<ScreenSurface*> Surfaces() const;
    // Adds a surface as the last child; the panel lays it out.
    void Add(ScreenSurface* surface);
    // Removes and deletes every surface.
    void Clear();

Q_SIGNALS:
    void actualSizeChanged();
    // After each pass that placed the surfaces.
    void arranged();

protected:
    void updatePolish() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    std::vector<Contracts::Screen::ScreenInfo> screens_;
    bool actualSize_ = false;
};

} // namespace Tarnivex::Views
