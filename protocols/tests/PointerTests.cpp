/*
 * Checks how the remote pointer's image and position are read. A shape arrives as zlib data in
 * Base64 and must inflate to exactly width × height × 4 bytes, with the hot spot inside the image.
 * The helpers build such messages from generated pixels without checking them, so the same path
 * yields both valid and broken ones. Refused input must leave the output at its defaults.
 */
#include "protocols/PointerProtocol.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

using namespace Tarnivex::Contracts::Screen;

namespace {

// The buffer starts uninitialized and the loop fills every byte. Multiples of 7 cut to one byte
// run through all 256 values before repeating, so shifted or missing data would show.
QByteArray Pixels(int count)
{
    QByteArray pixels(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        pixels[i] = static_cast<char>(i * 7);
    }
    return pixels;
}

QByteArray Zlib(const QByteArray& data)
{
    // compress needs to be told the room available and writes back the length used, so the buffer
    // is first sized for the worst case and then cut down.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size())),
              Z_OK);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// The dimensions need not match the pixel data; the refused cases depend on that.
std::string Shape(int w, int h, int hx, int hy, const QByteArray& compressed)
{
    return R"({"v":1,"t":"shape","w":)" + std::to_string(w) + R"(,"h":)" + std::to_string(h) + R"(,"hx":)" +
           std::to_string(hx) + R"(,"hy":)" + std::to_string(hy) + R"(,"px":")" +
           compressed.toBase64().toStdString() + R"("})";
}

bool ParseShape(const std::string& json, PointerShape& shape)
{
    return PointerProtocol::TryParseShape(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())),
                                          shape);
}

bool ParsePosition(const std::string& json, PointerPosition& position)
{
    return PointerProtocol::TryParsePosition(QByteArrayView(json.data(), static_cast<qsizetype>(json.size())),
                                             position);
}

} // namespace

TEST(PointerProtocol, Shapes)
{
    PointerShape shape;
    // 128 × 128 pixels of 4 bytes make 65536 bytes, the largest image allowed, and 127 is the last
    // valid hot spot on each axis.
    const QByteArray largest = Pixels(128 * 128 * 4);
    ASSERT_TRUE(ParseShape(Shape(128, 128, 127, 127, Zlib(largest)), shape));
    EXPECT_EQ(shape.Width, 128);
    EXPECT_EQ(shape.HotX, 127);
    EXPECT_EQ(shape.Bgra, largest);

    const QByteArray small = Pixels(2 * 3 * 4);
    ASSERT_TRUE(ParseShape(Shape(2, 3, 0, 2, Zlib(small)), shape));
    EXPECT_EQ(shape.Bgra, small);
    // Base64's "/" may arrive escaped.
    std::string escaped = Shape(2, 3, 0, 2, Zlib(small));
    // Continues two characters on, past the inserted backslash and the slash itself; otherwise the
    // same slash would be found again without end.
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) {
        escaped.replace(at, 1, "\\/");
    }
    EXPECT_TRUE(ParseShape(escaped, shape));

    QByteArray damaged = Zlib(small);
    // The last byte belongs to the checksum, so flipping one bit leaves the compressed data intact
    // and tests that the check value is verified.
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 1);
    QByteArray trailing = Zlib(small);
    // One extra byte after a complete stream is enough for refusal.
    trailing.append('\0');
    // Raw deflate: the zlib stream without its two-byte header and its check value.
    const QByteArray zlib = Zlib(small);
    // Six bytes go in total: two of header in front and four of checksum at the end.
    const QByteArray raw = zlib.mid(2, zlib.size() - 6);
    // 25 bytes here and 23 in the next stream, against the 24 that a 2 × 3 image needs.
    const QByteArray inflatesLonger = Zlib(Pixels(2 * 3 * 4 + 1));
    const QByteArray inflatesShorter = Zlib(Pixels(2 * 3 * 4 - 1));
    // A stream that would expand far beyond the image must not make the reader allocate for it.
    const QByteArray bomb = Zlib(QByteArray(16 * 1024 * 1024, 'x'));

    // For a 2 × 3 image the hot spot ends at 1 across and 2 down, so 2 and 3 are outside. The
    // Base64 must be strict as well: padding in the middle or a space inside refuses the shape.
    const std::string refused[] = {
        Shape(129, 16, 0, 0, Zlib(Pixels(129 * 16 * 4))),
        Shape(0, 16, 0, 0, Zlib(QByteArray())),
        Shape(2, 3, 2, 0, Zlib(small)),
        Shape(2, 3, 0, 3, Zlib(small)),
        Shape(2, 3, -1, 0, Zlib(small)),
        Shape(2, 3, 0, 0, damaged),
        Shape(2, 3, 0, 0, trailing),
        Shape(2, 3, 0, 0, raw),
        Shape(2, 3, 0, 0, inflatesLonger),
        Shape(2, 3, 0, 0, inflatesShorter),
        Shape(128, 128, 0, 0, bomb),
        Shape(2, 3, 0, 0, zlib.left(zlib.size() - 2)),
        R"({"v":1,"t":"shape","w":2,"h":3,"hx":0,"hy":0,"px":"eJw=x"})",
        R"({"v":1,"t":"shape","w":2,"h":3,"hx":0,"hy":0,"px":"eJ w"})",
        R"({"v":1,"t":"shape","w":2,"h":3,"hx":0,"hy":0,"px":5})",
        R"({"v":1,"t":"shape","w":2,"h":3,"hx":0,"px":""})",
        R"({"v":1,"t":"shape","w":2.0,"h":3,"hx":0,"hy":0,"px":""})",
    };
    for (const std::string& json : refused) {
        shape.Width = 9;
        // Prints the first 80 characters, as the pixel data can be long.
        EXPECT_FALSE(ParseShape(json, shape)) << json.substr(0, 80);
        EXPECT_EQ(shape.Width, 0);
        EXPECT_TRUE(shape.Bgra.isEmpty());
    }
}

TEST(PointerProtocol, Positions)
{
    PointerPosition position;
    ASSERT_TRUE(ParsePosition(
        R"({"v":1,"t":"pos","x":-5,"y":10,"w":1920,"h":1080,"vis":2,"s":9007199254740993})", position));
    // A "vis" of 2 counts as visible, and a missing "i" means screen 0. The "s" value is 2^53 + 1,
    // which a double cannot hold exactly, so it shows that the number is read as a 64-bit integer.
    EXPECT_EQ(position, (PointerPosition{-5, 10, 1920, 1080, true, 9007199254740993, 0}));

    ASSERT_TRUE(
        ParsePosition(R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":16384,"vis":0,"s":1,"i":3})", position));
    EXPECT_EQ(position.Screen, 3);
    EXPECT_FALSE(position.Visible);
    ASSERT_TRUE(
        ParsePosition(R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":1,"i":1.5})", position));
    EXPECT_EQ(position.Screen, 0) << "a number that is no integer stands for screen 0";

    // The screen number 1.5 was tolerated above, but 4, -1 and the string "1" refuse the message.
    // The other cases cover sizes outside 1..16384, a missing "vis", and numbers one past the
    // 32-bit and 64-bit limits.
    for (const std::string& json : std::vector<std::string>{
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":1,"i":4})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":1,"i":-1})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":1,"i":"1"})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":0,"h":1,"vis":0,"s":1})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":16385,"vis":0,"s":1})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":"5"})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"s":5})",
             R"({"v":1,"t":"pos","x":2147483648,"y":0,"w":1,"h":1,"vis":0,"s":5})",
             R"({"v":1,"t":"pos","x":0,"y":0,"w":1,"h":1,"vis":0,"s":9223372036854775808})",
         }) {
        position.X = 3;
        EXPECT_FALSE(ParsePosition(json, position)) << json;
        EXPECT_EQ(position, PointerPosition{});
    }
}

TEST(PointerProtocol, RefreshAndSizes)
{
    EXPECT_EQ(PointerProtocol::RefreshMessage(), R"({"v":1,"t":"refresh"})");
    // Both limits, 1 and 128, are themselves valid, and one bad side is enough to reject the size.
    EXPECT_TRUE(PointerProtocol::IsValidSize(1, 128));
    EXPECT_FALSE(PointerProtocol::IsValidSize(128, 129));
    EXPECT_FALSE(PointerProtocol::IsValidSize(0, 1));
}
