/*
 * Pins down the exact JSON of the annotation messages, the parameter name reported for each
 * rejected argument, and the numbers behind colours, stroke widths and arrow heads. The message
 * checks compare whole strings, so member order and number formatting count as part of the
 * contract. The geometry checks use a small tolerance for computed points and exact equality for
 * widths and for arrows that have no head.
 */
#include "core/Errors.h"
#include "protocols/AnnotationProtocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Tarnivex::Contracts::Screen;

namespace {

// Turns the expected exception into a string that can be compared. Another exception type passes
// through and fails the test, and a call that does not throw yields a text that matches no
// parameter name.
template <class F> std::string ThrownParameter(F&& call)
{
    try {
        call();
    } catch (const Tarnivex::Core::ArgumentOutOfRangeError& error) {
        return error.Parameter();
    }
    return "(nothing thrown)";
}

// Corners such as 9.6 have no exact binary form, so exact comparison would fail on rounding alone.
void ExpectPoint(const AnnotationPoint& point, double x, double y)
{
    EXPECT_NEAR(point.X, x, 1e-9);
    EXPECT_NEAR(point.Y, y, 1e-9);
}

} // namespace

TEST(AnnotationProtocol, Messages)
{
    // The second argument is left out of the JSON when it is 0; the next check passes 1 and gets a
    // trailing "s":1.
    EXPECT_EQ(
        AnnotationProtocol::BeginMessage(7, 0, AnnotationTool::Arrow, AnnotationColor::Yellow, 0.25, 0.5),
        R"({"v":1,"t":"annot-begin","id":7,"tool":"arrow","c":"yellow","x":0.25,"y":0.5})");
    EXPECT_EQ(AnnotationProtocol::BeginMessage(7, 1, AnnotationTool::Rect, AnnotationColor::Blue, 0.25, 0.5),
              R"({"v":1,"t":"annot-begin","id":7,"tool":"rect","c":"blue","x":0.25,"y":0.5,"s":1})");
    // Coordinates are held to the range 0 to 1: 1.5 becomes 1 and -1 becomes 0. NaN, which JSON
    // cannot express, is written as 0.
    const std::vector<AnnotationPoint> points{{1.5, std::numeric_limits<double>::quiet_NaN()}, {0.125, -1}};
    EXPECT_EQ(AnnotationProtocol::PointsMessage(3, points),
              R"({"v":1,"t":"annot-points","id":3,"p":[1,0,0.125,0]})");
    EXPECT_EQ(AnnotationProtocol::Identified("annot-end", 3), R"({"v":1,"t":"annot-end","id":3})");
    EXPECT_EQ(AnnotationProtocol::Identified("annot-undo", 4), R"({"v":1,"t":"annot-undo","id":4})");
    EXPECT_EQ(AnnotationProtocol::ClearMessage(), R"({"v":1,"t":"annot-clear"})");
    EXPECT_STREQ(AnnotationProtocol::ToolName(AnnotationTool::Pen), "pen");
    EXPECT_STREQ(AnnotationProtocol::ColorName(AnnotationColor::Red), "red");
    EXPECT_STREQ(AnnotationProtocol::ColorName(AnnotationColor::Green), "green");

    // 64 points is the largest batch shown to be accepted, with 65 refused in the next test. Two
    // coordinates per point give 64 × 2 = 128 occurrences.
    const std::vector<AnnotationPoint> full(64, AnnotationPoint{0.5, 0.5});
    const QString message = AnnotationProtocol::PointsMessage(1, full);
    EXPECT_EQ(message.count(QStringLiteral("0.5")), 128);
}

TEST(AnnotationProtocol, ArgumentErrors)
{
    // `one` is a valid batch, so a bad id is the sole reason for an error; `many` is one point
    // over the limit.
    const std::vector<AnnotationPoint> one(1), many(65);
    EXPECT_EQ(ThrownParameter([] {
                  AnnotationProtocol::BeginMessage(0, 0, AnnotationTool::Pen, AnnotationColor::Red, 0, 0);
              }),
              "id");
    EXPECT_EQ(ThrownParameter([&] { AnnotationProtocol::PointsMessage(-1, one); }), "id");
    EXPECT_EQ(ThrownParameter([] { AnnotationProtocol::Identified("annot-end", 0); }), "id");
    EXPECT_EQ(ThrownParameter([] { AnnotationProtocol::PointsMessage(1, {}); }), "points.Count");
    EXPECT_EQ(ThrownParameter([&] { AnnotationProtocol::PointsMessage(1, many); }), "points.Count");
    // The casts make enum values outside the accepted set, which the lookups must reject instead
    // of returning a name or colour for them.
    EXPECT_EQ(ThrownParameter([] { AnnotationProtocol::ToolName(static_cast<AnnotationTool>(3)); }), "tool");
    EXPECT_EQ(ThrownParameter([] { AnnotationProtocol::ColorName(static_cast<AnnotationColor>(-1)); }),
              "color");
    EXPECT_EQ(ThrownParameter([] { AnnotationGeometry::Rgb(static_cast<AnnotationColor>(4)); }), "color");
    EXPECT_EQ(ThrownParameter([] {
                  AnnotationProtocol::BeginMessage(1, 0, static_cast<AnnotationTool>(9), AnnotationColor::Red,
                                                   0, 0);
              }),
              "tool");
}

TEST(AnnotationGeometry, ColoursAndWidths)
{
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Red), (std::array<std::uint8_t, 3>{232, 30, 44}));
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Yellow), (std::array<std::uint8_t, 3>{255, 196, 0}));
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Green), (std::array<std::uint8_t, 3>{22, 163, 74}));
    EXPECT_EQ(AnnotationGeometry::Rgb(AnnotationColor::Blue), (std::array<std::uint8_t, 3>{0, 102, 255}));
    // The width is the height divided by 240, held between 3 and 14: 1080 gives 4.5 and 2160 gives
    // 9, while 600 would give 2.5 and 4000 about 16.7.
    EXPECT_EQ(AnnotationGeometry::StrokeWidth(600), 3);
    EXPECT_EQ(AnnotationGeometry::StrokeWidth(1080), 4.5);
    EXPECT_EQ(AnnotationGeometry::StrokeWidth(2160), 9);
    EXPECT_EQ(AnnotationGeometry::StrokeWidth(4000), 14);
}

TEST(AnnotationGeometry, ArrowHead)
{
    // With width 4 the head reaches 18 back from the tip (4.5 widths) and 9.6 to each side (2.4
    // widths). The shaft stops at 84, half a width inside the head's base at 82, so the two
    // overlap.
    const ArrowHead arrow = AnnotationGeometry::Arrow(0, 0, 100, 0, 4);
    ASSERT_TRUE(arrow.HasHead);
    ExpectPoint(arrow.ShaftEnd, 84, 0);
    ExpectPoint(arrow.Tip, 100, 0);
    ExpectPoint(arrow.LeftCorner, 82, 9.6);
    ExpectPoint(arrow.RightCorner, 82, -9.6);

    // A full head of 18 would be longer than this arrow of 10, so it shrinks to 6. The base falls
    // at 4 and the shaft still ends half a width further on, at 6.
    const ArrowHead shortArrow = AnnotationGeometry::Arrow(0, 0, 10, 0, 4);
    ASSERT_TRUE(shortArrow.HasHead);
    ExpectPoint(shortArrow.ShaftEnd, 6, 0);
    EXPECT_NEAR(shortArrow.LeftCorner.X, 4, 1e-9);
    EXPECT_NEAR(shortArrow.RightCorner.X, 4, 1e-9);

    // Pointing down the screen.
    const ArrowHead down = AnnotationGeometry::Arrow(0, 0, 0, 100, 4);
    // The left corner lies along the direction turned a quarter: (1, 0) gives (0, 1) above, and
    // (0, 1) gives (-1, 0) here, hence x = -9.6.
    ExpectPoint(down.LeftCorner, -9.6, 82);
    ExpectPoint(down.RightCorner, 9.6, 82);

    // A zero or tiny length gives no usable direction, and a zero width or a NaN gives no usable
    // size. Each yields the default arrow, without a head.
    EXPECT_EQ(AnnotationGeometry::Arrow(5, 5, 5, 5, 4), ArrowHead{});
    EXPECT_EQ(AnnotationGeometry::Arrow(0, 0, 0.005, 0, 4), ArrowHead{});
    EXPECT_EQ(AnnotationGeometry::Arrow(0, 0, 100, 0, 0), ArrowHead{});
    EXPECT_EQ(AnnotationGeometry::Arrow(0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 4), ArrowHead{});
}
