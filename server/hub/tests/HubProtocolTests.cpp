/*
 * Checks the text side of the hub client without a network: messages parsed and written, the
 * handshake reply, incoming bytes cut into frames, and the negotiate answer. The parsers return an
 * optional, and malformed input is expected to give an empty one. On the wire a message ends with
 * the byte 0x1E: Write adds it, HubFrameReader splits on it, and TryParse is given the bytes
 * without it.
 */
#include "server/hub/HubNegotiation.h"
#include "server/hub/HubProtocol.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Server::Hub;

TEST(HubProtocol, ParsesEachMessageType)
{
    auto invocation = HubProtocol::TryParse(R"({"type":1,"target":"DeviceUpdated","arguments":[{"a":1}]})");
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->Type, HubMessageType::Invocation);
    EXPECT_EQ(invocation->Target, "DeviceUpdated");
    // An absent invocationId reads as an empty string, which marks a call that expects no
    // completion.
    EXPECT_TRUE(invocation->InvocationId.isEmpty());
    EXPECT_EQ(invocation->Arguments.dump(), R"([{"a":1}])");

    auto item = HubProtocol::TryParse(R"({"type":2,"invocationId":"4","item":[1,2]})");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Item.dump(), "[1,2]");

    auto result = HubProtocol::TryParse(R"({"type":3,"invocationId":"1","result":null})");
    ASSERT_TRUE(result);
    // An explicit null still counts as a result. HasResult is what tells it apart from a
    // completion that carries none, as in the last case below.
    EXPECT_TRUE(result->HasResult);
    EXPECT_FALSE(result->Error);
    auto error = HubProtocol::TryParse(R"({"type":3,"invocationId":"1","error":"non"})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Error.value_or(""), "non");
    auto plain = HubProtocol::TryParse(R"({"type":3,"invocationId":"1"})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->HasResult);

    auto stream = HubProtocol::TryParse(
        R"({"type":4,"invocationId":"2","target":"S","arguments":[],"streamIds":["7"]})");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->StreamIds, QStringList{"7"});
    EXPECT_EQ(HubProtocol::TryParse(R"({"type":5,"invocationId":"2"})")->Type,
              HubMessageType::CancelInvocation);
    EXPECT_EQ(HubProtocol::TryParse(R"({"type":6})")->Type, HubMessageType::Ping);

    auto close = HubProtocol::TryParse(R"({"type":7,"error":"bye","allowReconnect":true})");
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->AllowReconnect);
    EXPECT_EQ(close->Error.value_or(""), "bye");
}

TEST(HubProtocol, RefusesWhatIsNotAMessage)
{
    // The first three are no complete JSON object, and the next two show that type must be present
    // and a number. The last two hold the parser to strict JSON: neither a comment nor a trailing
    // comma is let through.
    for (const char* frame : {"", "[]", "{", R"({"type":"1"})", R"({"target":"x","arguments":[]})",
                              R"({"type":1,"arguments":[]})",              // no target
                              R"({"type":1,"target":"x","arguments":{}})", // arguments not an array
                              R"({"type":1,"target":5,"arguments":[]})",   // target not a string
                              R"({"type":2,"item":1})",                    // no invocation id
                              R"({"type":3,"invocationId":3})",            // id not a string
                              R"({"type":7,"allowReconnect":"yes"})", R"({"type":99})",
                              "{\"type\":6} /* comment */", "{\"type\":6,}"}) {
        EXPECT_FALSE(HubProtocol::TryParse(frame)) << frame;
    }
}

TEST(HubProtocol, LimitsNesting)
{
    // A depth of 2 gives "arguments":[[]], and the enclosing object adds one more level. The two
    // checks only fix that the limit lies somewhere between 60 and 100000, a depth at which a
    // recursive parser without a limit could exhaust the stack.
    const auto nested = [](int depth) {
        return QByteArray(R"({"type":1,"target":"x","arguments":)") + QByteArray(depth, '[') +
               QByteArray(depth, ']') + "}";
    };
    EXPECT_TRUE(HubProtocol::TryParse(nested(60)));
    EXPECT_FALSE(HubProtocol::TryParse(nested(100000)));
}

TEST(HubProtocol, WritesWhatItReads)
{
    // A stream invocation carries the same fields as a plain one, so only the type is changed
    // after building it.
    HubMessage stream = HubMessage::Invocation("9", "Go", HubJson::array({1, "x"}));
    stream.Type = HubMessageType::StreamInvocation;
    HubMessage cancel;
    cancel.Type = HubMessageType::CancelInvocation;
    cancel.InvocationId = "9";
    // The hub fuzzer's case: a stream invocation's id is required, so even an empty one is written.
    HubMessage unnamedStream = stream;
    unnamedStream.InvocationId = "";
    HubMessage item;
    item.Type = HubMessageType::StreamItem;
    item.InvocationId = "9";
    item.Item = HubJson{{"k", 1}};
    for (const HubMessage& m :
         {HubMessage::Invocation("", "Ping", HubJson::array()), stream, unnamedStream, cancel, item,
          HubMessage::Completion("3", HubJson(42)), HubMessage::Completion("3", std::nullopt, QString("e")),
          HubMessage::Close(QString("fin"), true), HubMessage::Ping()}) {
        const QByteArray bytes = HubProtocol::Write(m);
        ASSERT_TRUE(bytes.endsWith('\x1e'));
        // TryParse takes the bare JSON, so the separator just checked is cut off first.
        const auto back = HubProtocol::TryParse(QByteArrayView(bytes).chopped(1));
        ASSERT_TRUE(back) << bytes.constData();
        EXPECT_EQ(back->Type, m.Type);
        EXPECT_EQ(back->InvocationId, m.InvocationId);
        EXPECT_EQ(back->Target, m.Target);
        EXPECT_EQ(back->Error, m.Error);
        EXPECT_EQ(back->AllowReconnect, m.AllowReconnect);
        // Writing the parsed message again also covers what is not compared above, such as
        // Arguments, Item and the completion's result.
        EXPECT_EQ(HubProtocol::Write(*back), bytes);
    }
    // A plain invocation with an empty id leaves the key out, unlike the unnamed stream above. The
    // literal also pins the order of the keys.
    EXPECT_EQ(HubProtocol::Write(HubMessage::Invocation("", "Ping", HubJson::array())),
              QByteArray(R"({"type":1,"target":"Ping","arguments":[]})") + '\x1e');
}

TEST(HubProtocol, Handshake)
{
    EXPECT_EQ(HubProtocol::HandshakeRequest(), QByteArray(R"({"protocol":"json","version":1})") + '\x1e');
    // Two optionals are nested: the outer one says whether the text is a handshake response at
    // all, the inner one holds the hub's error. An accepted handshake is therefore a filled outer
    // and an empty inner optional.
    const auto ok = HubProtocol::TryParseHandshakeResponse("{}");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(*ok);
    const auto refused = HubProtocol::TryParseHandshakeResponse(R"({"error":"nope"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value_or(""), "nope");
    // A ping is valid JSON but no handshake response, so even the outer optional is empty.
    EXPECT_FALSE(HubProtocol::TryParseHandshakeResponse(R"({"type":6})"));
    EXPECT_FALSE(HubProtocol::TryParseHandshakeResponse("x"));
}

TEST(HubFrameReader, SplitsAtSeparatorsAcrossChunks)
{
    HubFrameReader reader(16);
    // The chunk holds one whole frame, the separator and the first 4 bytes of the next frame,
    // which must stay buffered until the rest arrives.
    EXPECT_TRUE(reader.Append("{\"a\":1}\x1e{\"b\""));
    EXPECT_EQ(reader.TakeFrames(), (std::vector<QByteArray>{"{\"a\":1}"}));
    EXPECT_TRUE(reader.Append(":2}\x1e\x1e"));
    // Frames already taken do not come back, and two separators in a row yield an empty frame
    // instead of being merged.
    EXPECT_EQ(reader.TakeFrames(), (std::vector<QByteArray>{"{\"b\":2}", ""}));
    // The reader was built with a limit of 16, so 17 bytes without a separator make Append report
    // failure.
    EXPECT_FALSE(reader.Append(QByteArray(17, 'x')));
}

TEST(HubNegotiation, ReadsAnswersAndRedirects)
{
    const auto n = HubNegotiation::TryParse(
        R"({"connectionId":"c","connectionToken":"t","negotiateVersion":1,"availableTransports":[
            {"transport":"LongPolling","transferFormats":["Text","Binary"]},
            {"transport":"WebTransport","transferFormats":["Text"]},
            {"transport":"ServerSentEvents","transferFormats":["Binary"]}]})");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->ConnectionToken, "t");
    // Only LongPolling survives: WebTransport is not a kind the client knows, and ServerSentEvents
    // is offered here without the Text format.
    EXPECT_EQ(n->Transports, QList<HubTransportKind>{HubTransportKind::LongPolling});

    const auto v0 = HubNegotiation::TryParse(R"({"connectionId":"c","availableTransports":[]})");
    ASSERT_TRUE(v0);
    // Without a negotiateVersion the answer has no token of its own, and the connection id takes
    // its place.
    EXPECT_EQ(v0->ConnectionToken, "c");

    const auto redirect = HubNegotiation::TryParse(R"({"url":"https://other/hub","accessToken":"x"})");
    ASSERT_TRUE(redirect && redirect->RedirectUrl);
    EXPECT_EQ(redirect->RedirectAccessToken.value_or(""), "x");
    EXPECT_FALSE(HubNegotiation::TryParse(R"({"url":"file:///etc/passwd"})"));
    // An error answer still parses, so a caller has to look at Error before using the other
    // fields.
    EXPECT_EQ(HubNegotiation::TryParse(R"({"error":"no"})")->Error.value_or(""), "no");
    // This answer declares version 1 but brings neither a token nor a list of transports, and is
    // refused as a whole.
    EXPECT_FALSE(HubNegotiation::TryParse(R"({"negotiateVersion":1,"connectionId":"c"})"));

    EXPECT_EQ(HubNegotiation::NegotiateUrl(QUrl("http://h:1/hubs/technician")).toString(),
              "http://h:1/hubs/technician/negotiate?negotiateVersion=1");
}
