/*
 * Turns the remote screens' positions and sizes into rectangles for the surfaces that show them.
 * Fitted scales the whole arrangement to the panel, while Natural keeps a given scale and Centre
 * then moves its result into a panel. For several children, both layouts measure the box around
 * their screens and count positions from its top left corner. Results keep the children's order,
 * and nothing is stored between calls.
 */
#include "views/screen/ScreenLayoutMath.h"

#include <algorithm>
#include <limits>

namespace Tarnivex::Views {

using Contracts::Screen::ScreenInfo;

namespace {

const ScreenInfo* Find(std::span<const ScreenInfo> screens, std::int32_t index)
{
    const auto at =
        std::find_if(screens.begin(), screens.end(), [&](const ScreenInfo& s) { return s.Index == index; });
    return at == screens.end() ? nullptr : &*at;
}

// The placed screens of every child, or none when one has no layout entry.
std::optional<std::vector<const ScreenInfo*>> Placement(std::span<const ScreenLayoutMath::Child> children,
                                                        std::span<const ScreenInfo> screens)
{
    std::vector<const ScreenInfo*> placed;
    for (const auto& c : children) {
        const ScreenInfo* s = Find(screens, c.Screen);
        if (!s)
            return std::nullopt;
        placed.push_back(s);
    }
    return placed;
}

// Starting from the extremes lets the first screen set all four edges. An empty list would give no
// usable box, so Fitted and Natural rule that out first. A screen at X -1920 simply moves the left
// edge there.
QRectF Bounds(const std::vector<const ScreenInfo*>& placed)
{
    double left = std::numeric_limits<double>::max();
    double top = left;
    double right = std::numeric_limits<double>::lowest();
    double bottom = right;
    for (const ScreenInfo* s : placed) {
        left = std::min(left, double(s->X));
        top = std::min(top, double(s->Y));
        right = std::max(right, double(s->X) + s->Width);
        bottom = std::max(bottom, double(s->Y) + s->Height);
    }
    return {left, top, right - left, bottom - top};
}

} // namespace

std::vector<QRectF> ScreenLayoutMath::Fitted(std::span<const Child> children,
                                             std::span<const ScreenInfo> screens, QSizeF panel)
{
    const QRectF whole(QPointF(0, 0), panel);
    std::vector<QRectF> rects(children.size(), whole);
    const auto placed = Placement(children, screens);
    if (children.size() < 2 || !placed)
        return rects;
    const QRectF bounds = Bounds(*placed);
    // A box without area would lead to a division by zero below.
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return rects;
    // The smaller ratio keeps the arrangement whole and in proportion. Two 1920x1080 screens side
    // by side in a 1200x600 panel give min(0.3125, 0.556), so the first is 600x337.5 at (0,
    // 131.25) before the inset.
    const double s = std::min(panel.width() / bounds.width(), panel.height() / bounds.height());
    const double offsetX = (panel.width() - bounds.width() * s) / 2;
    const double offsetY = (panel.height() - bounds.height() * s) / 2;
    for (std::size_t i = 0; i < placed->size(); ++i) {
        const ScreenInfo& info = *(*placed)[i];
        rects[i] = QRectF((info.X - bounds.left()) * s + offsetX, (info.Y - bounds.top()) * s + offsetY,
                          info.Width * s, info.Height * s)
                       .adjusted(Inset, Inset, -Inset, -Inset);
    }
    return rects;
}

std::optional<ScreenLayoutMath::NaturalLayout>
ScreenLayoutMath::Natural(std::span<const Child> children, std::span<const ScreenInfo> screens, double scale)
{
    if (children.empty())
        return std::nullopt;
    // A lone child has no neighbours to line up with, so its picture's own size comes first and
    // the layout entry serves only while there is no picture.
    if (children.size() == 1) {
        QSizeF size;
        if (children[0].ImageSize)
            size = QSizeF(*children[0].ImageSize) * scale;
        else if (const ScreenInfo* s = Find(screens, children[0].Screen))
            size = QSizeF(s->Width, s->Height) * scale;
        else
            return std::nullopt;
        return NaturalLayout{{QRectF(QPointF(0, 0), size)}, size};
    }
    const auto placed = Placement(children, screens);
    if (!placed)
        return std::nullopt;
    const QRectF bounds = Bounds(*placed);
    NaturalLayout natural;
    for (const ScreenInfo* s : *placed)
        natural.Rects.emplace_back((s->X - bounds.left()) * scale, (s->Y - bounds.top()) * scale,
                                   s->Width * scale, s->Height * scale);
    natural.Size = bounds.size() * scale;
    return natural;
}

std::vector<QRectF> ScreenLayoutMath::Centre(const NaturalLayout& natural, QSizeF panel)
{
    // Each axis is held at 0 on its own: a 1000x900 layout in a 1200x600 panel moves by (100, 0).
    const QPointF offset(std::max(0.0, (panel.width() - natural.Size.width()) / 2),
                         std::max(0.0, (panel.height() - natural.Size.height()) / 2));
    std::vector<QRectF> rects;
    for (const QRectF& r : natural.Rects)
        rects.push_back(r.translated(offset));
    return rects;
}

QRectF ScreenLayoutMath::Uniform(QSize image, QSizeF box)
{
    if (image.isEmpty())
        return {};
    // A 1600x900 image in an 800x600 box gets the scale 0.5 and is drawn 800x450 at (0, 75).
    const double s = std::min(box.width() / image.width(), box.height() / image.height());
    const double w = image.width() * s;
    const double h = image.height() * s;
    return {(box.width() - w) / 2, (box.height() - h) / 2, w, h};
}

} // namespace Tarnivex::Views
