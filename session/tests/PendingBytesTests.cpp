/*
 * Writes runs of upward-counting bytes through a PendingStream and reads them back from the
 * PendingBytes behind it, so a byte's value tells its position. The one test carries its state
 * from step to step: each expectation rests on the writes and drops before it.
 */
#include "session/PendingBytes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace Tarnivex::Session;

std::vector<std::uint8_t> Counting(std::size_t length, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

QByteArray Expected(std::size_t length, std::uint8_t first)
{
    const auto bytes = Counting(length, first);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(PendingBytesTest, PeekAndDropWalkAcrossWrites)
{
    PendingBytes pending;
    int wakes = 0;
    PendingStream stream(pending, [&wakes] { ++wakes; });
    stream.Write(Counting(10, 0));
    stream.Write({});
    stream.Write(Counting(5, 10));
    stream.Write(Counting(20, 15));
    // The empty write wakes the reader too: four calls give four wakes, though only 10 + 5 + 20 =
    // 35 bytes are held.
    EXPECT_EQ(wakes, 4);
    EXPECT_EQ(pending.Count(), 35);

    EXPECT_EQ(pending.Peek(12), Expected(12, 0));
    EXPECT_EQ(pending.Peek(100), Expected(35, 0));
    EXPECT_TRUE(pending.Peek(0).isEmpty());

    // A part taken inside the first write, then across the end of the second.
    pending.Drop(3);
    EXPECT_EQ(pending.Count(), 32);
    EXPECT_EQ(pending.Peek(4), Expected(4, 3));
    // 3 + 13 = 16 bytes are now gone: both first writes (15) and one byte of the third, leaving 19
    // that start at value 16.
    pending.Drop(13);
    EXPECT_EQ(pending.Peek(100), Expected(19, 16));
    // A negative count removes nothing, and one beyond what is held just empties the queue.
    pending.Drop(-4);
    EXPECT_EQ(pending.Count(), 19);
    pending.Drop(1000);
    EXPECT_EQ(pending.Count(), 0);
    EXPECT_TRUE(pending.Peek(10).isEmpty());

    // The bytes written are copies: the writer may reuse its buffer.
    auto buffer = Counting(4, 50);
    stream.Write(buffer);
    buffer.assign(4, 0);
    EXPECT_EQ(pending.Peek(4), Expected(4, 50));
    pending.Clear();
    EXPECT_EQ(pending.Count(), 0);
    stream.Write(Counting(2, 7));
    EXPECT_EQ(pending.Peek(8), Expected(2, 7));
}

} // namespace
