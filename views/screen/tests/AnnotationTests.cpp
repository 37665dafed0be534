// Annotation mode on a surface outside any window: strokes drawn with the pointer and mirrored as annotation
// messages (40 ms flush, limit of 100 strokes), Esc and Ctrl+Z, the end of the mode clearing the remote
// drawings, and the strokes drawn on the layer at the width of the remote screen's height.
#include "views/screen/AnnotationView.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenSurface.h"

#include "BlankFrame.h"
#include "WaitUntil.h"

#include "core/Errors.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Kestova::Testing::WaitUntil;
using Tarnivex::Contracts::Screen::ScreenInfo;
using Tarnivex::Views::AnnotationView;
using Tarnivex::Views::ScreenAnnotations;
using Tarnivex::Views::ScreenSurface;
using namespace std::chrono_literals;

namespace {

class AnnotationTest : public ::testing::Test {
protected:
    AnnotationTest()
    {
        // A 1920 x 1080 screen shown in a 192 x 108 surface: one surface pixel is ten remote pixels.
        surface.setSize(QSizeF(192, 108));
        surface.Present(Kestova::Testing::Views::BlankFrame(192, 108));
        annotations.Attach(&surface);
        layer = surface.findChild<AnnotationView*>();
    }

    // The types of the messages sent ("annot-begin"...), in order.
    std::vector<QString> Types()
    {
        static const QRegularExpression type(QStringLiteral("\"t\":\"([a-z-]+)\""));
        std::vector<QString> types;
        for (const QString& m : std::exchange(sent, {}))
            types.push_back(type.match(m).captured(1));
        return types;
    }
    bool Mouse(QEvent::Type type, QPointF at)
    {
        QMouseEvent mouse(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        mouse.setAccepted(false);
        QCoreApplication::sendEvent(layer, &mouse);
        return mouse.isAccepted();
    }
    bool Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        press.setAccepted(false);
        QCoreApplication::sendEvent(&surface, &press);
        return press.isAccepted();
    }
    QImage Drawn()
    {
        QImage image(192, 108, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layer->paint(&painter);
        return image;
    }

    std::vector<QString> sent;
    int level = 1;
    ScreenSurface surface{0};
    ScreenAnnotations annotations{[this](const QString& m) {
                                      sent.push_back(m);
                                      return true;
                                  },
                                  [](std::int32_t screen) -> std::optional<ScreenInfo> {
                                      if (screen != 0)
                                          return std::nullopt;
                                      return ScreenInfo{0, 0, 0, 1920, 1080, true};
                                  },
                                  [this] { return level; }};
    AnnotationView* layer = nullptr;
};

} // namespace

TEST_F(AnnotationTest, AStrokeIsDrawnOnlyInAnnotationModeAndItsPointsLeaveEveryFortyMilliseconds)
{
    ASSERT_TRUE(layer);
    // Not annotating: the layer lets the pointer through.
    EXPECT_EQ(layer->acceptedMouseButtons(), Qt::NoButton);
    annotations.SetActive(true);
    EXPECT_NE(layer->acceptedMouseButtons(), Qt::NoButton);

    EXPECT_TRUE(Mouse(QEvent::MouseButtonPress, {10, 10}));
    EXPECT_TRUE(layer->Capturing());
    Mouse(QEvent::MouseMove, {20, 20});
    Mouse(QEvent::MouseMove, {300, 30}); // out of the picture: at its edge
    EXPECT_EQ(Types(), std::vector<QString>{u"annot-begin"_qs});
    ASSERT_TRUE(WaitUntil([&] { return !sent.empty(); }, 10s)) << "the 40 ms flush did not send the points";
    EXPECT_EQ(Types(), std::vector<QString>{u"annot-points"_qs});
    Mouse(QEvent::MouseButtonRelease, {300, 30});
    EXPECT_EQ(Types(), std::vector<QString>{u"annot-end"_qs});
    ASSERT_EQ(annotations.Board().Strokes().size(), 1u);
    EXPECT_EQ(annotations.Board().Strokes().front()->Points().back().X, 1.0);

    // Ctrl+Z undoes; Ctrl+Shift+Z is not ours; Esc asks to stop.
    QSignalSpy stop(&annotations, &ScreenAnnotations::stopRequested);
    EXPECT_FALSE(Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(Key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(Types(), std::vector<QString>{u"annot-undo"_qs});
    EXPECT_TRUE(Key(Qt::Key_Escape));
    EXPECT_EQ(stop.count(), 1);

    // The end of the mode clears the remote drawings; keys are then no longer taken.
    Mouse(QEvent::MouseButtonPress, {50, 50});
    Mouse(QEvent::MouseButtonRelease, {50, 50});
    annotations.SetActive(false);
    EXPECT_EQ(Types(), (std::vector<QString>{u"annot-begin"_qs, u"annot-end"_qs, u"annot-clear"_qs}));
    EXPECT_FALSE(Key(Qt::Key_Escape));
    EXPECT_EQ(layer->acceptedMouseButtons(), Qt::NoButton);
}

TEST_F(AnnotationTest, TheHundredAndFirstStrokeDoesNotStartAndAClickOfAShapeLeavesNothing)
{
    annotations.SetActive(true);
    QSignalSpy limit(&annotations, &ScreenAnnotations::limitReached);
    for (int i = 0; i < 100; ++i) {
        Mouse(QEvent::MouseButtonPress, {10, 10});
        Mouse(QEvent::MouseButtonRelease, {10, 10});
    }
    sent.clear();
    Mouse(QEvent::MouseButtonPress, {10, 10});
    EXPECT_FALSE(layer->Capturing());
    EXPECT_EQ(limit.count(), 1);
    EXPECT_TRUE(sent.empty());

    annotations.clear();
    annotations.chooseTool(2);
    sent.clear();
    Mouse(QEvent::MouseButtonPress, {10, 10});
    Mouse(QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(Types(), (std::vector<QString>{u"annot-begin"_qs, u"annot-undo"_qs}));
    EXPECT_TRUE(annotations.Board().Strokes().empty());
    // The letterbox or a missing picture starts nothing.
    ScreenSurface bare(1);
    bare.setSize(QSizeF(100, 100));
    EXPECT_FALSE(annotations.BeginStroke(bare, 0.5, 0.5));
}

TEST_F(AnnotationTest, StrokesAreDrawnAtTheWidthOfTheRemoteScreenAndThickerWhenCaptured)
{
    annotations.SetActive(true);
    Mouse(QEvent::MouseButtonPress, {20, 54});
    Mouse(QEvent::MouseMove, {170, 54});
    Mouse(QEvent::MouseButtonRelease, {170, 54});
    // Drawn over the picture only: nothing outside the stroke.
    EXPECT_EQ(qAlpha(Drawn().pixel(96, 10)), 0);

    // Shown at full size the stroke is 4.5 px, and 6.5 px when the agent captures the drawings.
    surface.setSize(QSizeF(1920, 1080));
    surface.Present(Kestova::Testing::Views::BlankFrame(1920, 1080));
    layer->setSize(surface.size());
    QImage full(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        QPainter painter(&full);
        layer->paint(&painter);
    }
    const auto across = [](const QImage& image) {
        int rows = 0;
        for (int y = 500; y < 580; ++y)
            if (qAlpha(image.pixel(960, y)) > 128)
                ++rows;
        return rows;
    };
    EXPECT_EQ(full.pixelColor(960, 540), QColor(232, 30, 44));
    EXPECT_GE(across(full), 4);
    EXPECT_LE(across(full), 5);
    level = 2;
    full.fill(Qt::transparent);
    {
        QPainter painter(&full);
        layer->paint(&painter);
    }
    EXPECT_GE(across(full), 6);
    EXPECT_LE(across(full), 7);
    EXPECT_THROW(annotations.Attach(nullptr), Tarnivex::Core::ArgumentError);
}
