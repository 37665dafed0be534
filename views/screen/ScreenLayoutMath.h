#pragma once

#include "protocols/ScreenLayoutProtocol.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <span>
#include <vector>

namespace Tarnivex::Views {

// Where the screens panel puts its surfaces, as plain geometry: the panel and the tests share it.
struct ScreenLayoutMath {
    // One surface to place: its screen and the pixel size of its picture (none before the first frame).
    struct Child {
        std::int32_t Screen = 0;
        std::optional<QSize> ImageSize;
    };
    // Half the gap between neighbouring screens in the fitted layout.
    static constexpr double Inset = 3;

    // Fitted: with two or more children that all have a layout entry, the remote arrangement scaled into
    // the panel and centred, each shrunk by Inset on every side; otherwise every child over the whole panel.
    static std::vector<QRectF> Fitted(std::span<const Child> children,
                                      std::span<const Contracts::Screen::ScreenInfo> screens, QSizeF panel);
    // Natural: one remote pixel on `scale` units (1 / the window's device pixel ratio), no gap, from (0, 0);
    // none when a child cannot be placed (then the fitted layout applies).
    struct NaturalLayout {
        std::vector<QRectF> Rects;
        QSizeF Size;
    };
    static std::optional<NaturalLayout> Natural(std::span<const Child> children,
                                                std::span<const Contracts::Screen::ScreenInfo> screens,
                                                double scale);
    // The natural layout moved into a panel: centred where it is smaller, from the top left where larger.
    static std::vector<QRectF> Centre(const NaturalLayout& natural, QSizeF panel);

    // Where a picture of `image` pixels is drawn, uniformly stretched and centred, in a box of `box`.
    static QRectF Uniform(QSize image, QSizeF box);
};

} // namespace Tarnivex::Views
