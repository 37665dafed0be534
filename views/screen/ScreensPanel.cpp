/*
 * Places screen surfaces in one deferred pass. Changes to the screens, the surfaces, their image
 * sizes, the panel's size or its window only call polish(), and Qt Quick then runs updatePolish
 * once before the next frame, however many changes came before it. That pass reads the surfaces
 * afresh from the child items, so there is no second list to keep in step.
 */
#include "views/screen/ScreensPanel.h"

#include "views/screen/ScreenLayoutMath.h"
#include "views/screen/ScreenSurface.h"

#include <QQuickWindow>

namespace Tarnivex::Views {

ScreensPanel::ScreensPanel(QQuickItem* parent) : QQuickItem(parent) {}

void ScreensPanel::SetScreens(std::vector<Contracts::Screen::ScreenInfo> screens)
{
    screens_ = std::move(screens);
    polish();
}

void ScreensPanel::SetActualSize(bool on)
{
    if (on == actualSize_)
        return;
    actualSize_ = on;
    polish();
    Q_EMIT actualSizeChanged();
}

// Returns a copy, which lets Clear remove children while it walks the list.
std::vector<ScreenSurface*> ScreensPanel::Surfaces() const
{
    std::vector<ScreenSurface*> surfaces;
    for (QQuickItem* child : childItems())
        if (auto* surface = qobject_cast<ScreenSurface*>(child))
            surfaces.push_back(surface);
    return surfaces;
}

void ScreensPanel::Add(ScreenSurface* surface)
{
    surface->setParentItem(this);
    connect(surface, &ScreenSurface::imageSizeChanged, this, [this] { polish(); });
    polish();
}

void ScreensPanel::Clear()
{
    for (ScreenSurface* surface : Surfaces()) {
        // Taken out of the panel first, so the surface is no longer among its children while it is
        // being destroyed.
        surface->setParentItem(nullptr);
        delete surface;
    }
    polish();
}

void ScreensPanel::updatePolish()
{
    const auto surfaces = Surfaces();
    std::vector<ScreenLayoutMath::Child> children;
    for (const ScreenSurface* s : surfaces)
        children.push_back({s->Screen(), s->ImageSize()});
    std::optional<ScreenLayoutMath::NaturalLayout> natural;
    if (actualSize_) {
        // The layout works in device-independent units. At a ratio of 1.5 the scale is 1 / 1.5, so
        // a remote screen 1920 pixels wide takes 1280 units.
        const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        natural = ScreenLayoutMath::Natural(children, screens_, ratio > 0 ? 1.0 / ratio : 1.0);
    }
    std::vector<QRectF> rects;
    // Without a natural layout, either not asked for or not obtained, the surfaces are fitted and
    // the implicit size returns to zero.
    if (natural) {
        setImplicitSize(natural->Size.width(), natural->Size.height());
        rects = ScreenLayoutMath::Centre(*natural, size());
    } else {
        setImplicitSize(0, 0);
        rects = ScreenLayoutMath::Fitted(children, screens_, size());
    }
    // The rectangles are matched to the surfaces by index, so the layout functions must return one
    // for each child, in the same order.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        surfaces[i]->setPosition(rects[i].topLeft());
        surfaces[i]->setSize(rects[i].size());
    }
    Q_EMIT arranged();
}

void ScreensPanel::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    polish();
}

void ScreensPanel::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Added children are not handled here because Add asks for the pass itself.
    if (change == ItemChildRemovedChange || change == ItemSceneChange ||
        change == ItemDevicePixelRatioHasChanged)
        polish();
}

} // namespace Tarnivex::Views
