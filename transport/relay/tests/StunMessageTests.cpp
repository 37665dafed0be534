/*
 * Tests the STUN codec on bytes alone, with no network. Published vectors check decoding, address
 * unmasking and integrity against data made elsewhere, and an encoded message is compared byte by
 * byte and then decoded again. The remaining tests feed it truncated or inconsistent input, which
 * must be refused as a whole or give an empty result for the attribute concerned.
 */
#include "transport/relay/StunMessage.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Transport;

namespace {

// The published STUN test vectors: a request with a short-term integrity and a fingerprint after it, and two
// responses carrying the mapped address 192.0.2.1:32853 and [2001:db8:1234:5678:11:2233:4455:6677]:32853.
const QByteArray SampleRequest = QByteArray::fromHex("000100582112a442b7e7a701bc34d686fa87dfae802200105354554"
                                                     "e207465737420636c69656e74002400046e0001ff80290008932f"
                                                     "f9b151263b36000600096576746a3a68367659202020000800149ae"
                                                     "aa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e57a3bcf");
// The address is masked with the magic cookie: port a147 xor 2112 is 8055, or 32853, and e112a643
// xor 2112a442 is c0000201, or 192.0.2.1.
const QByteArray SampleIpv4Response =
    QByteArray::fromHex("0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220002000080001"
                        "a147e112a643000800142b91"
                        "f599fd9e90c38c7489f92af9ba53f06be7d780280004c07d4c96");
// For IPv6 the mask is the cookie followed by the transaction id, so the id must be decoded
// correctly too. The first four bytes show the cookie part: 0113a9fa xor 2112a442 is 20010db8.
const QByteArray SampleIpv6Response =
    QByteArray::fromHex("010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220002000140002"
                        "a1470113a9faa5d3f179bc25"
                        "f4b5bed2b9d900080014a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c");
// A short-term key is used as it is, unlike the long-term key below, which is a hash.
const QByteArray ShortTermKey = "VOkJxbRl1RmTxUk/WvJxBt";

} // namespace

// The fingerprint in each vector comes after the integrity attribute, so verification has to leave
// it out of the signed bytes and of the length it hashes.
TEST(StunMessageTest, ReadsThePublishedVectorsAndChecksTheirIntegrity)
{
    const auto request = StunMessage::TryDecode(SampleRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Type(), StunMessage::BindingRequest);
    // The value is 9 bytes long and padded with three spaces in the vector; the padding must not
    // show up in the result.
    EXPECT_EQ(request->Get(StunMessage::Username), QByteArray("evtj:h6vY"));
    EXPECT_TRUE(request->VerifyIntegrity(ShortTermKey));
    EXPECT_FALSE(request->VerifyIntegrity("wrong"));

    const auto v4 = StunMessage::TryDecode(SampleIpv4Response);
    ASSERT_TRUE(v4);
    EXPECT_TRUE(v4->VerifyIntegrity(ShortTermKey));
    EXPECT_EQ(v4->GetXorAddress(StunMessage::XorMappedAddress)->ToString(),
              QStringLiteral("192.0.2.1:32853"));

    const auto v6 = StunMessage::TryDecode(SampleIpv6Response);
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->VerifyIntegrity(ShortTermKey));
    EXPECT_EQ(v6->GetXorAddress(StunMessage::XorMappedAddress)->ToString(),
              QStringLiteral("[2001:db8:1234:5678:11:2233:4455:6677]:32853"));
}

// Fixes the exact bytes of an encoded message, then signs the same message and reads it back.
TEST(StunMessageTest, EncodesWithPaddingAndAnIntegrityThatEndsTheMessage)
{
    StunMessage::TransactionId id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i + 1);
    StunMessage message(StunMessage::AllocateRequest, id);
    message.Add(StunMessage::Username, "abcde");
    // The length is given explicitly because the value contains zero bytes, at which a plain C
    // string would end. 0x11 is 17, the protocol number of UDP.
    message.Add(StunMessage::RequestedTransport, QByteArray("\x11\0\0\0", 4));

    const QByteArray plain = message.Encode();
    // The length 0x14 is 20: 4 + 5 + 3 padding bytes for the user name and 4 + 4 for the
    // transport. The user name's own length field stays 5.
    EXPECT_EQ(plain.toHex(), QByteArray("00030014"
                                        "2112a442"
                                        "0102030405060708090a0b0c"
                                        "000600056162636465000000"
                                        "0019000411000000"));

    const QByteArray key = LongTermKey(QStringLiteral("user"), "realm", QStringLiteral("pass"));
    EXPECT_EQ(key.toHex(), QByteArray("8493fbc53ba582fb4c044c456bdc40eb")); // MD5("user:realm:pass")
    const QByteArray signedBytes = message.Encode(key);
    // The signature adds 24 bytes: a 4-byte attribute header and a 20-byte SHA-1 digest. The
    // header length grows with it from 20 to 44, or 0x002c.
    ASSERT_EQ(signedBytes.size(), plain.size() + 24);
    EXPECT_EQ(signedBytes.mid(2, 2).toHex(), QByteArray("002c"));
    const auto back = StunMessage::TryDecode(signedBytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->VerifyIntegrity(key));
    // The two attributes added above and the integrity, which is listed like the others.
    EXPECT_EQ(back->Attributes().size(), 3u);
    EXPECT_EQ(back->Id(), id);
}

TEST(StunMessageTest, RefusesWhatDoesNotFitAndNeverReadsPastTheBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A valid 20-byte header with length 0. The variants below change its last length byte (index
    // 3) or its first cookie byte (index 4), so each has one thing wrong.
    const QByteArray header = QByteArray::fromHex("000100002112a442000000000000000000000000");
    QByteArray overrun = header;
    overrun[3] = 8;
    // The declared 8 bytes are really there, so the header check passes and the refusal has to
    // come from the attribute's own length.
    overrun += QByteArray::fromHex("00060010616263646566"); // claims 16 value bytes, has 6 (and 8 declared)
    QByteArray shortLength = header;
    shortLength[3] = 4; // declares 4 bytes that are not there
    QByteArray badCookie = header;
    badCookie[4] = 0;
    const Case cases[] = {{"too short", header.left(19)},
                          {"wrong cookie", badCookie},
                          {"length beyond the datagram", shortLength},
                          {"attribute beyond the datagram", overrun}};
    for (const auto& c : cases)
        EXPECT_FALSE(StunMessage::TryDecode(c.bytes)) << c.name;

    // Bytes after the declared length are ignored; an attribute cut by the declared end is not read.
    QByteArray trailing = header + QByteArray::fromHex("0006000161000000deadbeef");
    // Eight bytes cover the attribute header, its single value byte and three bytes of padding;
    // deadbeef lies beyond them.
    trailing[3] = 8;
    const auto message = StunMessage::TryDecode(trailing);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Attributes().size(), 1u);
}

// Reading an attribute that is absent, of an unknown family or too short gives no value, while the
// message itself stays usable.
TEST(StunMessageTest, ErrorCodesAndAddressesNeedTheirWholeValue)
{
    StunMessage message(StunMessage::AllocateError, {});
    EXPECT_FALSE(message.ErrorCode());
    // The code is split into hundreds and remainder: 04 and 26 hex (38) make 438.
    message.Add(StunMessage::ErrorCodeAttribute, QByteArray::fromHex("00000426"));
    EXPECT_EQ(message.ErrorCode(), 438);
    StunMessage unknownFamily(StunMessage::BindingSuccess, {});
    // The same bytes as a good IPv4 value except for the family, 3, which is neither IPv4 (1) nor
    // IPv6 (2).
    unknownFamily.Add(StunMessage::XorMappedAddress, QByteArray::fromHex("0003a147e112a643"));
    EXPECT_FALSE(unknownFamily.GetXorAddress(StunMessage::XorMappedAddress));
    StunMessage cutIpv6(StunMessage::BindingSuccess, {});
    // Claims IPv6 but carries 4 address bytes where 16 are needed.
    cutIpv6.Add(StunMessage::XorMappedAddress, QByteArray::fromHex("0002a147e112a643"));
    EXPECT_FALSE(cutIpv6.GetXorAddress(StunMessage::XorMappedAddress));
}
