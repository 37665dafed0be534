/*
 * Tests clipboard sharing from single messages up to whole exchanges: text, images split into
 * chunks, lists of file identifiers, and the memory that stops content from being sent back. The
 * helpers make PNG-like data and raw JSON by hand, so a test can state values that the formatter
 * would not produce. Images are followed along their full path: formatted into chunks, parsed one
 * by one, then put together by an assembler that depends on their order. Limits are tested on both
 * sides, with the last accepted value next to the first refused one.
 */
#include "protocols/ClipboardExchange.h"
#include "protocols/ClipboardImageAssembler.h"
#include "protocols/ClipboardProtocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarnivex::Contracts::Screen;

namespace {

// A PNG signature and header with the given sides, then filler up to the size.
QByteArray Png(qsizetype size, quint32 width = 16, quint32 height = 16)
{
    // The storage starts uninitialised, so the loop must write every byte. The pattern depends on
    // the position alone, which makes two calls with the same arguments return equal data.
    QByteArray png(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        png[i] = static_cast<char>(i * 31 + 5);
    }
    // Eight bytes of PNG signature, a big-endian chunk length of 13 and the name IHDR make 16
    // bytes. The array's closing zero is not copied, and a smaller image takes just the part that
    // fits.
    const char signature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    std::memcpy(png.data(), signature, std::min<qsizetype>(size, 16));
    // PNG stores integers with the most significant byte first, so 8000 (0x1F40) is written as 00
    // 00 1F 40.
    const auto put = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            png[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    // The sides fill bytes 16 to 23, so an image under 24 bytes has no room for them and `put`
    // would write past its end.
    if (size >= 24) {
        put(16, width);
        put(20, height);
    }
    return png;
}

// Values go in without checks or escaping, so a test can make the index, count, size, hash and
// data contradict each other.
std::string Chunk(const std::string& id, int i, int n, int size, const std::string& hash,
                  const QByteArray& data)
{
    return R"({"v":1,"t":"clipboard-image","id":")" + id + R"(","i":)" + std::to_string(i) + R"(,"n":)" +
           std::to_string(n) + R"(,"size":)" + std::to_string(size) + R"(,"hash":")" + hash +
           R"(","data":")" + data.toBase64().toStdString() + R"("})";
}

std::string Sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// The view borrows the string's storage. A temporary passed here lives until the end of the full
// expression, long enough for a parse call but not for a stored view.
QByteArrayView Bytes(const std::string& text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a failure the
// caller still receives a chunk, in the state the parser left it.
ClipboardImageChunk ParseChunk(const QString& message)
{
    ClipboardImageChunk chunk;
    EXPECT_TRUE(ClipboardImageProtocol::TryParse(message.toUtf8(), chunk));
    return chunk;
}

const std::string Id = "0f8fad5b-d9cb-469f-a165-70867728950e";

} // namespace

TEST(ClipboardProtocol, Text)
{
    QString message;
    // Quotes and line feeds are escaped, while accented letters and the characters < > & are
    // written as they are.
    ASSERT_TRUE(ClipboardProtocol::TryFormat(QString::fromUtf8("é<b> & \"q\"\n"), message));
    EXPECT_EQ(message, QString::fromUtf8(R"({"v":1,"t":"clipboard","text":"é<b> & \"q\"\n"})"));

    // The length limit is 50000 UTF-16 units. A refusal also empties the output, so an earlier
    // message cannot be sent by mistake.
    EXPECT_TRUE(ClipboardProtocol::TryFormat(QString(50000, u'a'), message));
    EXPECT_FALSE(ClipboardProtocol::TryFormat(QString(50001, u'a'), message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(ClipboardProtocol::TryFormat(QString(), message));
    EXPECT_FALSE(ClipboardProtocol::TryFormat(QString(50000, QChar(1)), message)) << "6-byte escapes";
    // 33 bytes of envelope and member, then six bytes per escaped control character.
    EXPECT_TRUE(ClipboardProtocol::TryFormat(QString(33327, QChar(1)), message));
    // 33 + 33327 × 6 = 199995 bytes fits the limit of 200000; one more control character gives
    // 200001 and is refused, far below the character limit.
    EXPECT_EQ(message.toUtf8().size(), 199995);
    EXPECT_FALSE(ClipboardProtocol::TryFormat(QString(33328, QChar(1)), message));

    QString text;
    // The raw string passes the escapes on to the parser, which must join the surrogate pair d83d
    // de00 into one emoji.
    ASSERT_TRUE(ClipboardProtocol::TryParse(R"({"v":1,"t":"clipboard","text":"a\u00e9\ud83d\ude00"})", text));
    EXPECT_EQ(text, QString::fromUtf8("aé😀"));
    const std::string longest = R"({"v":1,"t":"clipboard","text":")" + std::string(50000, 'a') + R"("})";
    EXPECT_TRUE(ClipboardProtocol::TryParse(Bytes(longest), text));
    for (const std::string& refused : std::vector<std::string>{
             R"({"v":1,"t":"clipboard","text":""})",
             R"({"v":1,"t":"clipboard","text":5})",
             R"({"v":1,"t":"clipboard"})",
             R"({"v":1,"t":"\u0063lipboard","text":"a"})",
             R"({"v":1,"t":"clipboard-image","text":"a"})",
             R"({"v":1,"t":"clipboard","text":")" + std::string(50001, 'a') + R"("})",
             R"({"v":1,"t":"clipboard","text":"a","pad":")" + std::string(200000, ' ') + R"("})",
         }) {
        // The old value shows that a failed parse clears the output instead of leaving it alone.
        text = "kept?";
        EXPECT_FALSE(ClipboardProtocol::TryParse(Bytes(refused), text)) << refused.substr(0, 80);
        EXPECT_TRUE(text.isEmpty());
    }
    // Written and read back.
    const QString original = QString::fromUtf8("line\r\n\ttab \\ \"quoted\" <é> 😀");
    ASSERT_TRUE(ClipboardProtocol::TryFormat(original, message));
    ASSERT_TRUE(ClipboardProtocol::TryParse(message.toUtf8(), text));
    EXPECT_EQ(text, original);
}

TEST(ClipboardImageProtocol, Shareable)
{
    // 33 bytes is the signature plus one complete IHDR chunk: 8 + 4 + 4 + 13 + 4. The upper limit,
    // 8388608, is 8 MiB.
    EXPECT_TRUE(ClipboardImageProtocol::IsShareable(Png(33)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(32)));
    EXPECT_TRUE(ClipboardImageProtocol::IsShareable(Png(8388608)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(8388609)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(100, 0, 10)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(100, 10, 0)));
    // The area limit is 40,000,000 pixels: 8000 × 5000 meets it exactly and one more row exceeds
    // it. With both sides at their maximum, a 32-bit product would wrap round to 1 and pass.
    EXPECT_TRUE(ClipboardImageProtocol::IsShareable(Png(100, 8000, 5000)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(100, 8000, 5001)));
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(Png(100, 4294967295u, 4294967295u)));
    QByteArray notPng = Png(100);
    notPng[1] = 'Q';
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(notPng));
    QByteArray otherChunk = Png(100);
    otherChunk[12] = 'i';
    EXPECT_FALSE(ClipboardImageProtocol::IsShareable(otherChunk));
    EXPECT_EQ(ClipboardImageProtocol::Hash(QByteArray("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ClipboardImageProtocol, FormatsChunks)
{
    const QUuid id(QString::fromStdString(Id));
    EXPECT_FALSE(ClipboardImageProtocol::Format(Png(32), id));

    // 98304 bytes fill exactly one chunk. The size divides by 3, so its Base64 is 131072
    // characters without padding, which leaves room for the other members under 200000.
    const QByteArray one = Png(98304);
    const auto single = ClipboardImageProtocol::Format(one, id);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->size(), 1u);
    const QJsonObject object = QJsonDocument::fromJson(single->front().toUtf8()).object();
    // The parsed object shows that there are eight members but not their order, which the prefix
    // check below fixes.
    EXPECT_EQ(object.keys().size(), 8);
    EXPECT_TRUE(single->front().startsWith(
        QString::fromStdString(R"({"v":1,"t":"clipboard-image","id":")" + Id +
                               R"(","i":0,"n":1,"size":98304,"hash":")" + Sha256(one) + R"(","data":")")));
    EXPECT_EQ(QByteArray::fromBase64(object.value("data").toString().toLatin1()), one);
    EXPECT_LE(single->front().size(), 200000);

    // One byte over a full chunk needs a second message, whose data is that single last byte.
    const QByteArray two = Png(98305);
    const auto pair = ClipboardImageProtocol::Format(two, id);
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->size(), 2u);
    const QJsonObject second = QJsonDocument::fromJson(pair->at(1).toUtf8()).object();
    EXPECT_EQ(second.value("i").toInt(), 1);
    EXPECT_EQ(second.value("n").toInt(), 2);
    EXPECT_EQ(QByteArray::fromBase64(second.value("data").toString().toLatin1()), two.right(1));

    const auto largest = ClipboardImageProtocol::Format(Png(8388608));
    ASSERT_TRUE(largest);
    // 8388608 / 98304 is about 85.3, rounded up to 86 chunks.
    EXPECT_EQ(largest->size(), 86u);
    for (const QString& message : *largest) {
        EXPECT_LE(message.toUtf8().size(), 200000);
    }
    // The first 80 characters cover the whole identifier and end before the size, hash and data,
    // so a difference can come only from the identifier.
    EXPECT_NE(ClipboardImageProtocol::Format(two)->front().mid(0, 80),
              ClipboardImageProtocol::Format(two)->front().mid(0, 80))
        << "each image gets a new identifier";
}

TEST(ClipboardImageProtocol, ParsesChunks)
{
    const QByteArray png = Png(98305);
    const std::string hash = Sha256(png);
    ClipboardImageChunk chunk;
    ASSERT_TRUE(ClipboardImageProtocol::TryParse(Bytes(Chunk(Id, 1, 2, 98305, hash, png.right(1))), chunk));
    EXPECT_EQ(chunk.Id, QUuid(QString::fromStdString(Id)));
    EXPECT_EQ(chunk.Index, 1);
    EXPECT_EQ(chunk.Count, 2);
    EXPECT_EQ(chunk.Size, 98305);
    EXPECT_EQ(chunk.Hash.toStdString(), hash);
    EXPECT_EQ(chunk.Data, png.right(1));

    // Identifiers are accepted in upper case too, although the formatter writes lower case.
    std::string upper = Id;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_TRUE(
        ClipboardImageProtocol::TryParse(Bytes(Chunk(upper, 0, 2, 98305, hash, png.left(98304))), chunk));

    std::string upperHash = hash;
    std::transform(upperHash.begin(), upperHash.end(), upperHash.begin(), ::toupper);
    // The entries cover data one byte short or long for its position, indexes outside 0 to n - 1,
    // a count that does not match the size, sizes of zero and over 8 MiB, identifiers without
    // hyphens or in braces, damaged hashes, and bad, non-string or missing members. The hash
    // ending in "g" keeps its 64 characters, so the digit alone is wrong.
    for (const std::string& refused : std::vector<std::string>{
             Chunk(Id, 0, 2, 98305, hash, png.left(98303)),
             Chunk(Id, 1, 2, 98305, hash, png.right(2)),
             Chunk(Id, 2, 2, 98305, hash, png.right(1)),
             Chunk(Id, -1, 2, 98305, hash, png.right(1)),
             Chunk(Id, 0, 3, 98305, hash, png.left(98304)),
             Chunk(Id, 0, 1, 0, hash, QByteArray()),
             Chunk(Id, 0, 86, 8388609, hash, png.left(98304)),
             Chunk("0f8fad5bd9cb469fa16570867728950e", 1, 2, 98305, hash, png.right(1)),
             Chunk("{" + Id + "}", 1, 2, 98305, hash, png.right(1)),
             Chunk(Id, 1, 2, 98305, hash.substr(1), png.right(1)),
             Chunk(Id, 1, 2, 98305, hash.substr(1) + "g", png.right(1)),
             R"({"v":1,"t":"clipboard-image","id":")" + Id + R"(","i":0,"n":1,"size":1,"hash":")" + hash +
                 R"(","data":"A==="})",
             R"({"v":1,"t":"clipboard-image","id":")" + Id + R"(","i":0,"n":1,"size":1,"hash":")" + hash +
                 R"(","data":1})",
             R"({"v":1,"t":"clipboard-image","id":")" + Id + R"(","i":0,"n":1,"hash":")" + hash +
                 R"(","data":"AA=="})",
         }) {
        EXPECT_FALSE(ClipboardImageProtocol::TryParse(Bytes(refused), chunk)) << refused.substr(0, 120);
        EXPECT_TRUE(chunk.Data.isEmpty());
    }
    EXPECT_TRUE(
        ClipboardImageProtocol::TryParse(Bytes(Chunk(Id, 1, 2, 98305, upperHash, png.right(1))), chunk))
        << "the parser takes hexadecimal digits of either case";
}

TEST(ClipboardImageAssembler, TakesChunksInOrder)
{
    const QUuid id(QString::fromStdString(Id));
    // Three full chunks and a rest of 10 bytes give four messages, enough for a first, middle and
    // last chunk.
    const QByteArray png = Png(3 * 98304 + 10);
    const auto messages = ClipboardImageProtocol::Format(png, id);
    ASSERT_TRUE(messages && messages->size() == 4);
    std::vector<ClipboardImageChunk> chunks;
    for (const QString& message : *messages) {
        chunks.push_back(ParseChunk(message));
    }

    ClipboardImageAssembler assembler;
    // Each chunk before the last returns nothing; the image comes out with the one that completes
    // it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(assembler.Add(chunks[i]));
    }
    EXPECT_EQ(assembler.Add(chunks[3]), png);
    EXPECT_FALSE(assembler.Add(chunks[3])) << "the buffer went with the image";

    // Chunk 1 cannot open an image. Then chunk 0 opens one, chunk 2 arrives where 1 was due and
    // abandons it, and chunk 3 finds nothing to complete.
    EXPECT_FALSE(assembler.Add(chunks[1])) << "no image started";
    EXPECT_FALSE(assembler.Add(chunks[0]));
    EXPECT_FALSE(assembler.Add(chunks[2])) << "chunk 1 lost";
    EXPECT_FALSE(assembler.Add(chunks[3]));
    EXPECT_FALSE(assembler.Add(chunks[0]));
    EXPECT_FALSE(assembler.Add(chunks[1]));
    // The restart discards chunks 0 and 1 already taken, so chunk 1 is due again and the sequence
    // 1, 2, 3 completes the image.
    EXPECT_FALSE(assembler.Add(chunks[0])) << "a chunk 0 starts afresh";
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(assembler.Add(chunks[i]));
    }
    EXPECT_EQ(assembler.Add(chunks[3]), png);

    // Another image's chunk in the middle abandons the one in progress.
    ClipboardImageChunk foreign = chunks[1];
    // The foreign chunk has the index that is due, so its identifier is the one mismatch. Chunks 2
    // and 3 of the first image are refused afterwards as well.
    foreign.Id = QUuid::createUuid();
    EXPECT_FALSE(assembler.Add(chunks[0]));
    EXPECT_FALSE(assembler.Add(foreign));
    EXPECT_FALSE(assembler.Add(chunks[2]));
    EXPECT_FALSE(assembler.Add(chunks[3]));

    // A chunk made by hand that does not fit the image is dropped, never written outside it.
    ClipboardImageChunk oversized = chunks[0];
    // The other fields are still those of a valid first chunk; just the data is wrong, with 200000
    // bytes instead of 98304. The parser would not let such a chunk through.
    oversized.Data = QByteArray(200000, 'x');
    EXPECT_FALSE(assembler.Add(oversized));
}

TEST(ClipboardImageAssembler, DropsImagesThatDoNotCheckOut)
{
    const QByteArray png = Png(40);
    const std::string hash = Sha256(png);
    std::string upperHash = hash;
    std::transform(upperHash.begin(), upperHash.end(), upperHash.begin(), ::toupper);
    const QByteArray notShareable = Png(40, 0, 1);
    // All three parse, so the refusal comes from the assembler. It refuses an upper-case hash even
    // of the right bytes, a hash of different data, and a matching hash on an image whose width is
    // 0.
    const std::string cases[] = {
        Chunk(Id, 0, 1, 40, upperHash, png),
        Chunk(Id, 0, 1, 40, Sha256(Png(41)), png),
        Chunk(Id, 0, 1, 40, Sha256(notShareable), notShareable),
    };
    for (const std::string& message : cases) {
        ClipboardImageChunk chunk;
        ASSERT_TRUE(ClipboardImageProtocol::TryParse(Bytes(message), chunk));
        ClipboardImageAssembler assembler;
        EXPECT_FALSE(assembler.Add(chunk));
    }
    // The same image with its lower-case hash is accepted, which shows that the refusals above
    // come from the altered parts.
    ClipboardImageChunk good;
    ASSERT_TRUE(ClipboardImageProtocol::TryParse(Bytes(Chunk(Id, 0, 1, 40, hash, png)), good));
    ClipboardImageAssembler assembler;
    EXPECT_EQ(assembler.Add(good), png);
}

TEST(ClipboardFilesProtocol, Lists)
{
    std::vector<QUuid> ids;
    // 21 identifiers is one over the limit of 20, so the whole vector is refused and its first 20
    // are accepted.
    for (int i = 0; i < 21; ++i) {
        ids.push_back(QUuid::createUuid());
    }
    const QUuid known(QString::fromStdString(Id));
    const std::vector<QUuid> two{known, ids[0]};
    const auto message = ClipboardFilesProtocol::Format(two);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message,
              QString::fromStdString(R"({"v":1,"t":"clipboard-files","ids":[")" + Id + R"(",")" +
                                     ids[0].toString(QUuid::WithoutBraces).toStdString() + R"("]})"));
    EXPECT_FALSE(ClipboardFilesProtocol::Format(std::span(ids)));
    EXPECT_TRUE(ClipboardFilesProtocol::Format(std::span(ids).first(20)));
    EXPECT_FALSE(ClipboardFilesProtocol::Format({}));

    std::vector<QUuid> read;
    ASSERT_TRUE(ClipboardFilesProtocol::TryParse(message->toUtf8(), read));
    EXPECT_EQ(read, two);

    // Writes the list without checking count or duplicates, which lets the tests build lists that
    // the formatter refuses.
    const auto list = [](const std::vector<QUuid>& items) {
        std::string json = R"({"v":1,"t":"clipboard-files","ids":[)";
        for (std::size_t i = 0; i < items.size(); ++i) {
            json += (i ? ",\"" : "\"") + items[i].toString(QUuid::WithoutBraces).toStdString() + "\"";
        }
        return json + "]}";
    };
    EXPECT_TRUE(
        ClipboardFilesProtocol::TryParse(Bytes(list(std::vector(ids.begin(), ids.begin() + 20))), read));
    EXPECT_EQ(read.size(), 20u);
    // Refused are 21 identifiers, a repeated one even when not adjacent, an empty list, items that
    // are not identifiers, and a bare string in place of the array. Spaces after a JSON value are
    // legal, so the last entry is there for its length.
    for (const std::string& refused : std::vector<std::string>{
             list(ids),
             list({known, ids[1], known}),
             list({}),
             std::string(R"({"v":1,"t":"clipboard-files","ids":["not-a-guid"]})"),
             std::string(R"({"v":1,"t":"clipboard-files","ids":[5]})"),
             std::string(R"({"v":1,"t":"clipboard-files","ids":")") + Id + "\"}",
             list({known}) + std::string(4096, ' '),
         }) {
        // Starting with one element shows that a refusal empties the list.
        read.assign(1, known);
        EXPECT_FALSE(ClipboardFilesProtocol::TryParse(Bytes(refused), read)) << refused.substr(0, 100);
        EXPECT_TRUE(read.empty());
    }
}

// The exchange holds one remembered item across text, image and files, and each Remember call
// replaces it whatever its kind. The steps therefore build on each other: text, image, files, then
// text again, each making the previous item sendable once more.
TEST(ClipboardExchange, DoesNotSendBackWhatItExchanged)
{
    ClipboardExchange exchange;
    EXPECT_TRUE(exchange.Prepare("hello"));
    EXPECT_FALSE(exchange.Prepare(""));
    exchange.Remember(QString("hello"));
    EXPECT_FALSE(exchange.Prepare("hello"));
    // The comparison is case-sensitive, so a change of one letter counts as new content.
    EXPECT_TRUE(exchange.Prepare("Hello"));

    const QByteArray png = Png(100);
    EXPECT_FALSE(exchange.PrepareImage(std::nullopt));
    EXPECT_TRUE(exchange.PrepareImage(png));
    // 20 bytes is below the 33-byte minimum, so this image is refused for its form and not because
    // it was remembered.
    EXPECT_FALSE(exchange.PrepareImage(Png(20)));
    exchange.RememberImage(png);
    EXPECT_FALSE(exchange.PrepareImage(png));
    EXPECT_TRUE(exchange.Prepare("hello")) << "remembering the image forgot the text";

    EXPECT_FALSE(exchange.PrepareFiles({}));
    EXPECT_TRUE(exchange.PrepareFiles({"/a", "/b"}));
    exchange.RememberFiles({"/a", "/b"});
    EXPECT_FALSE(exchange.PrepareFiles({"/a", "/b"}));
    // The order of the paths is part of the comparison: the same two files reversed count as a new
    // list.
    EXPECT_TRUE(exchange.PrepareFiles({"/b", "/a"}));
    EXPECT_TRUE(exchange.PrepareImage(png)) << "remembering the files forgot the image";
    exchange.Remember(QString("x"));
    EXPECT_TRUE(exchange.PrepareFiles({"/a", "/b"}));
}
