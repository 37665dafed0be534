// A screen surface's picture: drawn from the decoder's own buffer, which goes back once no texture holds it,
// where it is drawn, points normalised to it, its capture, and where the remote pointer goes over it.
#include "views/screen/RemotePointerItem.h"
#include "views/screen/ScreenSurface.h"

#include "core/Errors.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Tarnivex::Contracts::Screen::PointerPosition;
using Tarnivex::Contracts::Screen::PointerShape;
using Tarnivex::Contracts::Screen::ScreenInfo;
using Tarnivex::Media::DecodedImage;
using Tarnivex::Media::PixelBuffer;
using Tarnivex::Views::LentBuffers;
using Tarnivex::Views::ScreenSurface;

namespace {

// Rows of one colour each (BGRA), in a buffer longer than the picture, as the pool lends them.
DecodedImage Frame(int width, int height, std::uint8_t blue = 10)
{
    DecodedImage image;
    image.Width = width;
    image.Height = height;
    image.Bgra = std::make_shared<Tarnivex::Media::PixelBuffer>(std::size_t(width) * height * 4 + 64);
    std::uint8_t* p = image.Bgra->Data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = blue;
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x);
            p[3] = 0; // alpha is not the picture's: it is shown opaque
        }
    return image;
}

} // namespace

TEST(ScreenSurface, ItsSizeIsAnnouncedOnlyWhenItChangesAndItsCaptureIsOpaque)
{
    ScreenSurface surface(2);
    EXPECT_FALSE(surface.ImageSize());
    EXPECT_FALSE(surface.DisplayRect());
    EXPECT_FALSE(surface.Capture(std::nullopt));
    QSignalSpy sizes(&surface, &ScreenSurface::imageSizeChanged);

    surface.Present(Frame(128, 72));
    surface.Present(Frame(128, 72, 20));
    EXPECT_EQ(sizes.count(), 1);
    surface.Present(Frame(192, 108, 30));
    EXPECT_EQ(sizes.count(), 2);
    EXPECT_EQ(surface.ImageSize(), QSize(192, 108));

    ScreenInfo info;
    info.Index = 2;
    info.X = 1920;
    info.Y = -40;
    const auto capture = surface.Capture(info);
    ASSERT_TRUE(capture);
    EXPECT_EQ(std::tuple(capture->X, capture->Y, capture->Width, capture->Height),
              std::tuple(1920, -40, 192, 108));
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(capture->Bgra.constData()) + (5 * 192 + 7) * 4;
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{30, 5, 7, 255}));
    EXPECT_EQ(surface.Capture(std::nullopt)->X, 0);

    DecodedImage tooShort = Frame(4, 4);
    tooShort.Height = 400;
    EXPECT_THROW(surface.Present(tooShort), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(surface.Present(DecodedImage{}), Tarnivex::Core::ArgumentError);
}

TEST(ScreenSurface, APictureIsDrawnFromItsOwnBufferWhichGoesBackOnceNoTextureHoldsIt)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    std::vector<const PixelBuffer*> back;
    auto home = std::make_shared<LentBuffers>(
        [&](Tarnivex::Media::PixelBufferPtr buffer) { back.push_back(buffer.get()); });
    const DecodedImage first = Frame(128, 72, 10);
    const DecodedImage second = Frame(128, 72, 200);
    const auto blueAtCentre = [](QQuickWindow& window) { return qBlue(window.grabWindow().pixel(64, 36)); };
    {
        QQuickWindow window;
        window.resize(128, 72);
        auto* surface = new ScreenSurface(0, window.contentItem());
        surface->setSize(QSizeF(128, 72));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QImage picture = ScreenSurface::Picture(first, home);
        EXPECT_EQ(picture.constBits(), first.Bgra->Data()); // no copy
        surface->Present(picture);
        picture = QImage();
        EXPECT_EQ(blueAtCentre(window), 10);

        surface->Present(ScreenSurface::Picture(second, home));
        // The window's texture still draws from the first buffer until its next frame.
        EXPECT_TRUE(back.empty());
        EXPECT_EQ(blueAtCentre(window), 200);
        EXPECT_EQ(back, (std::vector<const PixelBuffer*>{first.Bgra.get()}));
    }
    // The window gone with its surface and texture, the second buffer goes back too.
    EXPECT_EQ(back, (std::vector<const PixelBuffer*>{first.Bgra.get(), second.Bgra.get()}));

    // Once the session has gone, a buffer let go goes nowhere.
    home->Close();
    {
        ScreenSurface surface(1);
        surface.Present(ScreenSurface::Picture(Frame(16, 16), home));
    }
    EXPECT_EQ(back.size(), 2U);
    ScreenSurface surface(2);
    EXPECT_THROW(surface.Present(QImage()), Tarnivex::Core::ArgumentError);
    EXPECT_THROW(surface.Present(QImage(4, 4, QImage::Format_ARGB32)), Tarnivex::Core::ArgumentError);
}

TEST(ScreenSurface, PointsNormaliseToThePictureAndTheLetterboxOnlyWithClamp)
{
    ScreenSurface surface(0);
    surface.setSize(QSizeF(400, 300));
    EXPECT_FALSE(surface.Normalize(QPointF(10, 10), true));
    surface.Present(Frame(200, 100)); // drawn at (0, 50, 400, 200)
    EXPECT_EQ(surface.DisplayRect(), QRectF(0, 50, 400, 200));
    struct Case {
        QPointF at;
        bool clamp;
        std::optional<QPointF> expected;
    };
    const Case cases[] = {
        {{100, 100}, false, QPointF(0.25, 0.25)}, {{400, 250}, false, QPointF(1, 1)},
        {{200, 20}, false, std::nullopt},   // above the picture, in the letterbox
        {{200, 20}, true, QPointF(0.5, 0)}, // the nearest edge
        {{-50, 290}, true, QPointF(0, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x() << "," << k.at.y() << " clamp " << k.clamp);
        EXPECT_EQ(surface.Normalize(k.at, k.clamp), k.expected);
    }
}

TEST(ScreenSurface, TheRemotePointerSitsAtItsPositionMinusTheHotSpotAndHidesWhenAsked)
{
    ScreenSurface surface(0);
    surface.setSize(QSizeF(400, 300));
    surface.Present(Frame(200, 100)); // drawn at (0, 50, 400, 200)
    PointerShape shape;
    shape.Width = 16;
    shape.Height = 24;
    shape.HotX = 3;
    shape.HotY = 5;
    QImage bitmap(16, 24, QImage::Format_ARGB32);
    PointerPosition at;
    at.X = 50;
    at.Y = 25;
    at.ScreenWidth = 200;
    at.ScreenHeight = 100;
    at.Visible = true;

    surface.ShowPointer(at, &shape, &bitmap, false);
    const auto& pointer = surface.Pointer();
    EXPECT_TRUE(pointer.isVisible());
    EXPECT_EQ(pointer.position(), QPointF(100 - 3, 50 + 50 - 5));
    EXPECT_EQ(pointer.size(), QSizeF(16, 24)); // one shape pixel per unit, not scaled with the picture

    surface.ShowPointer(at, &shape, &bitmap, true);
    EXPECT_FALSE(pointer.isVisible());
    at.Visible = false;
    surface.ShowPointer(at, &shape, &bitmap, false);
    EXPECT_FALSE(pointer.isVisible());
    at.Visible = true;
    surface.ShowPointer(at, nullptr, nullptr, false);
    EXPECT_FALSE(pointer.isVisible());
    surface.ShowPointer(std::nullopt, &shape, &bitmap, false);
    EXPECT_FALSE(pointer.isVisible());
}
