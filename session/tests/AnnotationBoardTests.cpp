/*
 * Draws on an annotation board through Begin, Extend, Flush and End, then checks both the strokes
 * it holds and the JSON messages it passes to its sender. The fixture parses every message into
 * one list in sending order, so a test can look up a message by its index or clear the list midway
 * to isolate one step. A second counter follows the board's change event. Results are read right
 * after each call, without waiting, so the board has to send and notify before it returns.
 */
#include "session/AnnotationBoard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tarnivex::Contracts::Screen::AnnotationColor;
using Tarnivex::Contracts::Screen::AnnotationPoint;
using Tarnivex::Contracts::Screen::AnnotationTool;

namespace {

using namespace Tarnivex::Session;

// What the agent would read of each message, with Qt's own JSON reader ("p" holds x, y pairs).
struct Sent {
    QString Type;
    int Id = 0;
    int Points = 0;
};

class AnnotationBoardTest : public ::testing::Test {
protected:
    AnnotationBoardTest()
        : board([this](const QString& message) {
              const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
              // A missing key reads as an empty string, 0 or an empty array, so a message without
              // coordinates counts as 0 points.
              sent.push_back(Sent{object[u"t"_qs].toString(), object[u"id"_qs].toInt(),
                                  static_cast<int>(object[u"p"_qs].toArray().size() / 2)});
              return true;
          })
    {
        changedSubscription = board.Changed.Subscribe([this] { ++changes; });
    }

    int Count(const QString& type) const
    {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.Type == type; }));
    }

    // Declared before the board because its callbacks write here; the subscription comes after the
    // board, so it ends first.
    std::vector<Sent> sent;
    int changes = 0;
    AnnotationBoard board;
    Tarnivex::Core::Subscription changedSubscription;
};

TEST_F(AnnotationBoardTest, LongPenLineSendsEveryOtherPixelAndContinuesInASecondStroke)
{
    // On a 4096 pixel wide screen each Extend below moves one pixel. Points are kept at pixels 0,
    // 2, 4 and so on, so the first stroke reaches 2000 points at pixel 3998.
    ASSERT_TRUE(board.Begin(0, 4096, 1000, 0, 0.5));
    for (int pixel = 1; pixel <= 4000; ++pixel) {
        board.Extend(pixel / 4096.0, 0.5);
    }
    board.End();

    ASSERT_EQ(board.Strokes().size(), 2u);
    const AnnotationStroke& first = *board.Strokes()[0];
    const AnnotationStroke& second = *board.Strokes()[1];
    EXPECT_EQ(first.Points().size(), 2000u);
    EXPECT_EQ(first.Version(), 1999);
    // The second stroke starts where the first stopped and holds the rest of the 2000 steps of 2 pixels.
    EXPECT_EQ(second.Points().front(), first.Points().back());
    // Pixels 3998 (the repeated joint) and 4000.
    EXPECT_EQ(second.Points().size(), 2u);
    EXPECT_EQ(second.Id(), 2);

    EXPECT_EQ(Count(u"annot-begin"_qs), 2);
    EXPECT_EQ(Count(u"annot-end"_qs), 2);
    int points = 0;
    for (const Sent& message : sent) {
        if (message.Type == u"annot-points"_qs) {
            EXPECT_LE(message.Points, 64);
            points += message.Points;
        }
    }
    // Starting points are not counted here: they don't travel in annot-points messages.
    EXPECT_EQ(points, 1999 + 1);
    // 1999 points of the first stroke: 31 full messages and the rest at its end.
    EXPECT_EQ(sent[1].Points, 64);
    EXPECT_EQ(sent[32].Points, 1999 - 31 * 64);
    EXPECT_EQ(sent[33].Type, u"annot-end"_qs);
}

TEST_F(AnnotationBoardTest, FullBoardStopsTheContinuationOfALongLine)
{
    // No End is needed between strokes, as Begin ends the one before. These 99 leave room for just
    // one more.
    for (int i = 0; i < 99; ++i) {
        ASSERT_TRUE(board.Begin(0, 100, 100, 0.5, 0.5));
    }
    ASSERT_TRUE(board.Begin(1, 4096, 1000, 0, 0));
    for (int pixel = 1; pixel <= 4000; ++pixel) {
        board.Extend(pixel / 4096.0, 0);
    }
    // The line fills its 2000 points at pixel 3998; with 100 strokes no second one can open, so
    // the remaining Extend calls find no current stroke and change nothing.
    EXPECT_EQ(board.Strokes().size(), 100u);
    EXPECT_EQ(board.Current(), nullptr);
    EXPECT_EQ(board.Strokes().back()->Points().size(), 2000u);
    EXPECT_EQ(sent.back().Type, u"annot-end"_qs);

    const std::size_t before = sent.size();
    // With no stroke in progress, a refused Begin has nothing to end and sends nothing.
    EXPECT_FALSE(board.Begin(0, 100, 100, 0.1, 0.1));
    EXPECT_EQ(sent.size(), before);
}

TEST_F(AnnotationBoardTest, BeginOnAFullBoardStillEndsTheCurrentStroke)
{
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(board.Begin(0, 100, 100, 0.5, 0.5));
    }
    const std::size_t before = sent.size();
    EXPECT_FALSE(board.Begin(0, 100, 100, 0.5, 0.5));
    // Stroke 100 was still open and had no unsent points, so its end is the only message.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().Type, u"annot-end"_qs);
    EXPECT_EQ(sent.back().Id, 100);
}

TEST_F(AnnotationBoardTest, ShapeWithoutExtentIsUndoneInsteadOfEnded)
{
    board.Tool = AnnotationTool::Rect;
    ASSERT_TRUE(board.Begin(0, 1000, 1000, 0.2, 0.2));
    board.Extend(0.2002, 0.2); // 0.2 pixel: ignored
    board.End();
    EXPECT_TRUE(board.Strokes().empty());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Type, u"annot-begin"_qs);
    EXPECT_EQ(sent[1].Type, u"annot-undo"_qs);
    EXPECT_EQ(sent[1].Id, 1);
    // One change for the begin and one for the undo; the ignored move adds none.
    EXPECT_EQ(changes, 2);
}

TEST_F(AnnotationBoardTest, ArrowMovesItsEndAndSendsOnlyTheLatestPoint)
{
    board.Tool = AnnotationTool::Arrow;
    board.Color = AnnotationColor::Blue;
    ASSERT_TRUE(board.Begin(2, 1000, 1000, 0.1, 0.1));
    board.Extend(0.3, 0.3);
    board.Extend(0.5, 0.4);
    // Both moves replaced the same end point, raising the version twice, but only (0.5, 0.4) is
    // sent. End then has no points left to send.
    board.Flush();
    board.End();
    const AnnotationStroke& arrow = *board.Strokes().front();
    EXPECT_EQ(arrow.Screen(), 2);
    EXPECT_EQ(arrow.Color(), AnnotationColor::Blue);
    ASSERT_EQ(arrow.Points().size(), 2u);
    EXPECT_EQ(arrow.Points().back(), (AnnotationPoint{0.5, 0.4}));
    EXPECT_EQ(arrow.Version(), 2);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].Type, u"annot-points"_qs);
    EXPECT_EQ(sent[1].Points, 1);
    EXPECT_EQ(sent[2].Type, u"annot-end"_qs);
}

TEST_F(AnnotationBoardTest, PointsOutsideTheScreenAreClamped)
{
    ASSERT_TRUE(board.Begin(0, 100, 0, -3, std::numeric_limits<double>::quiet_NaN()));
    board.Extend(7, std::numeric_limits<double>::infinity());
    const auto& points = board.Current()->Points();
    ASSERT_EQ(points.size(), 2u);
    // -3 is clamped to 0 and NaN becomes 0. The screen height of 0 is accepted too.
    EXPECT_EQ(points[0], (AnnotationPoint{0, 0}));
    // 7 is clamped to 1, while infinity becomes 0 rather than 1.
    EXPECT_EQ(points[1], (AnnotationPoint{1, 0}));
}

TEST_F(AnnotationBoardTest, UndoClearAndReset)
{
    EXPECT_FALSE(board.Undo());
    board.Clear();
    board.Reset();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(board.Begin(0, 100, 100, 0, 0));
    board.Extend(0.5, 0.5);
    // Ends stroke 1 and opens stroke 2, the one undone below.
    ASSERT_TRUE(board.Begin(0, 100, 100, 0, 0));
    board.Extend(0.5, 0.5);
    // Undo of the stroke being drawn drops its unsent points.
    sent.clear();
    EXPECT_TRUE(board.Undo());
    EXPECT_EQ(board.Current(), nullptr);
    board.Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Type, u"annot-undo"_qs);
    EXPECT_EQ(sent[0].Id, 2);

    board.Clear();
    EXPECT_EQ(sent.back().Type, u"annot-clear"_qs);
    EXPECT_TRUE(board.Strokes().empty());

    ASSERT_TRUE(board.Begin(0, 100, 100, 0, 0));
    // Ids go on after an undo and a clear, so 1 and 2 are not reused.
    EXPECT_EQ(board.Current()->Id(), 3);
    sent.clear();
    const int changesBefore = changes;
    // Unlike Clear, Reset empties the board without sending a message, yet still raises one
    // change.
    board.Reset();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(board.Strokes().empty());
    EXPECT_EQ(changes, changesBefore + 1);
}

} // namespace
