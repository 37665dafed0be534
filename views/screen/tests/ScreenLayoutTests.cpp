// Where the screens panel puts its surfaces: fitted like the remote monitors with a gap, over the whole
// panel when it cannot place them, at their natural size centred or from the top left; and where a picture
// is drawn inside a surface.
#include "views/screen/ScreenLayoutMath.h"

#include <gtest/gtest.h>

using Tarnivex::Contracts::Screen::ScreenInfo;
using Tarnivex::Views::ScreenLayoutMath;
using Child = ScreenLayoutMath::Child;

namespace {

ScreenInfo Info(int index, int x, int y, int w, int h)
{
    ScreenInfo s;
    s.Index = index;
    s.X = x;
    s.Y = y;
    s.Width = w;
    s.Height = h;
    return s;
}

const std::vector<ScreenInfo> SideBySide{Info(0, 0, 0, 1920, 1080), Info(1, 1920, 0, 1280, 1024)};

} // namespace

TEST(ScreenLayout, FittedScalesTheRemoteArrangementIntoThePanelWithAGap)
{
    const std::vector<Child> children{{0, {}}, {1, {}}};
    EXPECT_EQ(ScreenLayoutMath::Fitted(children, SideBySide, QSizeF(1600, 600)),
              (std::vector<QRectF>{QRectF(3, 33, 954, 534), QRectF(963, 33, 634, 506)}));
}

TEST(ScreenLayout, FittedPutsEverySurfaceOverThePanelWhenItCannotPlaceThem)
{
    const QRectF whole(0, 0, 800, 500);
    struct Case {
        const char* name;
        std::vector<Child> children;
        std::vector<ScreenInfo> screens;
    };
    const Case cases[] = {
        {"one surface", {{1, {}}}, SideBySide},
        {"a screen missing from the layout", {{0, {}}, {2, {}}}, SideBySide},
        {"no layout yet", {{0, {}}, {1, {}}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ScreenLayoutMath::Fitted(k.children, k.screens, whole.size()),
                  std::vector<QRectF>(k.children.size(), whole));
    }
}

TEST(ScreenLayout, NaturalIsOneRemotePixelPerDevicePixelOrNone)
{
    // One surface: its picture's size, else its layout entry's, else none (the fitted layout applies).
    const std::vector<Child> framed{{1, QSize(1280, 720)}};
    EXPECT_EQ(ScreenLayoutMath::Natural(framed, SideBySide, 0.5)->Size, QSizeF(640, 360));
    const std::vector<Child> unframed{{1, {}}};
    EXPECT_EQ(ScreenLayoutMath::Natural(unframed, SideBySide, 1)->Size, QSizeF(1280, 1024));
    const std::vector<Child> unknown{{3, {}}};
    EXPECT_FALSE(ScreenLayoutMath::Natural(unknown, SideBySide, 1));
    EXPECT_FALSE(ScreenLayoutMath::Natural({}, SideBySide, 1));

    // Several: the remote arrangement scaled, no gap; a surface without a layout entry gives none.
    const std::vector<Child> both{{0, {}}, {1, {}}};
    const auto natural = ScreenLayoutMath::Natural(both, SideBySide, 0.5);
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->Rects, (std::vector<QRectF>{QRectF(0, 0, 960, 540), QRectF(960, 0, 640, 512)}));
    EXPECT_EQ(natural->Size, QSizeF(1600, 540));
    const std::vector<Child> stray{{0, {}}, {2, {}}};
    EXPECT_FALSE(ScreenLayoutMath::Natural(stray, SideBySide, 1));

    // Centred in a larger panel, from the top left in a smaller one.
    EXPECT_EQ(ScreenLayoutMath::Centre(*natural, QSizeF(2000, 740)).front(), QRectF(200, 100, 960, 540));
    EXPECT_EQ(ScreenLayoutMath::Centre(*natural, QSizeF(800, 400)).back(), QRectF(960, 0, 640, 512));
}

TEST(ScreenLayout, APictureIsDrawnUniformlyStretchedAndCentred)
{
    EXPECT_EQ(ScreenLayoutMath::Uniform(QSize(1920, 1080), QSizeF(1000, 1000)),
              QRectF(0, 218.75, 1000, 562.5));
    EXPECT_EQ(ScreenLayoutMath::Uniform(QSize(100, 100), QSizeF(300, 200)), QRectF(50, 0, 200, 200));
    EXPECT_EQ(ScreenLayoutMath::Uniform(QSize(), QSizeF(300, 200)), QRectF());
}
