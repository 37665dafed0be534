/*
 * Checks the sealing of a directory password for a connector by playing the connector's part. Seal
 * produces an ephemeral public key, an IV and a ciphertext with its tag; OpenDirectory repeats the
 * key agreement with the connector's private key, derives the AES key and hands over to OpenGcm.
 * Salt, connector id and challenge id must be the same on both sides, otherwise the seal does not
 * open. The remaining tests cover the layout of the associated data, the length limit and refused
 * keys.
 */
#include "AesGcmTestOpener.h"

#include "server/crypto/CryptographicError.h"
#include "server/crypto/DirectoryPasswordSeal.h"

#include <gtest/gtest.h>

#include <openssl/kdf.h>
#include <openssl/x509.h>

using Kestova::Testing::Server::KeyPair;
using Kestova::Testing::Server::OpenGcm;
using Kestova::Testing::Server::U;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Server::DirectoryPasswordSeal;

namespace {

// The connector's side: ECDH with its private key and the one-time public key, HKDF-SHA-256, then open.
std::optional<QByteArray> OpenDirectory(EVP_PKEY* connector, const QByteArray& ephemeralSpki,
                                        const QByteArray& iv, const QByteArray& sealedWithTag,
                                        const QByteArray& salt, const QByteArray& associatedData)
{
    // d2i_PUBKEY moves the pointer it is given past the parsed bytes, so it gets a local one.
    const unsigned char* p = U(ephemeralSpki);
    EVP_PKEY* peer = d2i_PUBKEY(nullptr, &p, ephemeralSpki.size());
    if (!peer) {
        return std::nullopt;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(connector, nullptr);
    unsigned char secret[32];
    // The length goes in as the buffer's capacity and comes back as the size of the secret, 32
    // bytes for P-256.
    size_t secretLen = sizeof secret;
    bool ok = EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
              EVP_PKEY_derive(ctx, secret, &secretLen) == 1;
    // Both objects are freed before the result is tested, so the failing path releases them too.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    if (!ok) {
        return std::nullopt;
    }
    QByteArray key(32, '\0');
    size_t keyLen = 32;
    EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // The derivation must be initialised before its parameters are set. Without a salt the call is
    // skipped, and HKDF falls back to its default of zero bytes. The associated data serves as
    // info here and again as GCM additional data, so a different challenge changes the key as well
    // as the tag check.
    ok = EVP_PKEY_derive_init(kdf) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) == 1 &&
         (salt.isEmpty() || EVP_PKEY_CTX_set1_hkdf_salt(kdf, U(salt), static_cast<int>(salt.size())) == 1) &&
         EVP_PKEY_CTX_set1_hkdf_key(kdf, secret, static_cast<int>(secretLen)) == 1 &&
         EVP_PKEY_CTX_add1_hkdf_info(kdf, U(associatedData), static_cast<int>(associatedData.size())) == 1 &&
         EVP_PKEY_derive(kdf, reinterpret_cast<unsigned char*>(key.data()), &keyLen) == 1;
    EVP_PKEY_CTX_free(kdf);
    // The last 16 bytes are the tag, so a shorter input cannot be split. A sealed value of 24
    // bytes gives 8 of ciphertext and 16 of tag.
    if (!ok || sealedWithTag.size() < 16) {
        return std::nullopt;
    }
    return OpenGcm(key, iv, associatedData, sealedWithTag.left(sealedWithTag.size() - 16),
                   sealedWithTag.right(16));
}

struct Sealed {
    QByteArray ephemeral, iv, ciphertext;
};

class DirectoryPasswordSealTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each one gets its own key; KeyPair frees it.
    KeyPair connector{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    const QUuid connectorId{QStringLiteral("00112233-4455-6677-8899-aabbccddeeff")};
    const QString challengeId = QStringLiteral("challenge-7");
    const QByteArray salt = QByteArray(32, '\x5a');
    // The 123 milliseconds are there to show that the sealed time is cut to whole seconds.
    const DateTimeOffset issuedAt = DateTimeOffset::FromUnixMilliseconds(1'767'225'600'123LL, 60);

    // The spans only borrow der and saltBytes, so both must stay alive until the call returns. The
    // three results arrive as Base64 text and are decoded for the opener.
    Sealed Seal(const QString& password, const QByteArray& saltBytes)
    {
        const QByteArray der = connector.PublicDer();
        const auto result = DirectoryPasswordSeal::Seal(
            password, {U(der), static_cast<size_t>(der.size())}, connectorId, challengeId,
            {U(saltBytes), static_cast<size_t>(saltBytes.size())}, issuedAt);
        return {QByteArray::fromBase64(result.EphemeralKey().toLatin1()),
                QByteArray::fromBase64(result.Iv().toLatin1()),
                QByteArray::fromBase64(result.Ciphertext().toLatin1())};
    }

    std::optional<QByteArray> Open(const Sealed& s, const QByteArray& saltBytes)
    {
        return OpenDirectory(connector.key, s.ephemeral, s.iv, s.ciphertext, saltBytes,
                             DirectoryPasswordSeal::AssociatedData(connectorId, challengeId));
    }
};

TEST_F(DirectoryPasswordSealTest, OpensToTheIssueTimeAndThePassword)
{
    // The empty salt takes the branch of OpenDirectory that leaves the salt unset, and both sides
    // must still agree on the key.
    for (const QByteArray& saltBytes : {salt, QByteArray()}) {
        const Sealed s = Seal(QStringLiteral("pässwörd"), saltBytes);
        // A P-256 public key in DER is 26 bytes of header and a 65-byte uncompressed point.
        EXPECT_EQ(s.ephemeral.size(), 91);
        EXPECT_EQ(s.iv.size(), 12);
        const auto plain = Open(s, saltBytes);
        ASSERT_TRUE(plain.has_value());
        // 2026-01-01T00:00:00.123Z: the fraction is dropped, big-endian seconds.
        EXPECT_EQ(plain->left(8), QByteArray::fromHex("000000006955b900"));
        // The password follows the 8 time bytes with no separator or length; these 8 letters take
        // 10 bytes in UTF-8.
        EXPECT_EQ(plain->mid(8), QStringLiteral("pässwörd").toUtf8());
    }
}

TEST_F(DirectoryPasswordSealTest, AnyChangedByteOrOtherContextFailsToOpen)
{
    const Sealed s = Seal(QStringLiteral("secret"), salt);
    // The loop covers the encrypted part and the tag alike: 8 time bytes, 6 of password and 16 of
    // tag, so 30 positions.
    for (qsizetype i = 0; i < s.ciphertext.size(); ++i) {
        Sealed changed = s;
        changed.ciphertext[i] = static_cast<char>(changed.ciphertext[i] ^ 0x80);
        EXPECT_FALSE(Open(changed, salt).has_value()) << "byte " << i;
    }
    Sealed changedIv = s;
    changedIv.iv[0] = static_cast<char>(changedIv.iv[0] ^ 1);
    EXPECT_FALSE(Open(changedIv, salt).has_value());
    // The salt is not part of the GCM input; a wrong one fails because it derives another AES key.
    EXPECT_FALSE(Open(s, QByteArray(32, '\x5b')).has_value());
    EXPECT_FALSE(
        OpenDirectory(connector.key, s.ephemeral, s.iv, s.ciphertext, salt,
                      DirectoryPasswordSeal::AssociatedData(connectorId, QStringLiteral("challenge-8")))
            .has_value());
}

TEST_F(DirectoryPasswordSealTest, AssociatedDataCarriesTheConnectorInBigEndianOrder)
{
    const QByteArray ad = DirectoryPasswordSeal::AssociatedData(connectorId, challengeId);
    // The layout is a 28-byte prefix, the 16 bytes of the connector id and the challenge id, 55
    // bytes here. Counting characters works because the challenge id is ASCII.
    ASSERT_EQ(ad.size(), 28 + 16 + challengeId.size());
    // The id's bytes stand in the order in which they are printed; a little-endian layout would
    // start with 33221100.
    EXPECT_EQ(ad.mid(28, 16), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(ad.mid(44), challengeId.toUtf8());
}

TEST_F(DirectoryPasswordSealTest, PasswordLengthIsCountedInUtf8Bytes)
{
    // The longest accepted password gives 1048 bytes: 8 of time, 1024 of text and 16 of tag.
    EXPECT_EQ(Seal(QString(1024, QLatin1Char('a')), salt).ciphertext.size(), 8 + 1024 + 16);
    // An empty password still carries the issue time and the tag.
    EXPECT_EQ(Seal(QStringLiteral(""), salt).ciphertext.size(), 24);
}

TEST_F(DirectoryPasswordSealTest, RefusesBadArgumentsAndForeignKeys)
{
    const QByteArray der = connector.PublicDer();
    const std::span<const std::uint8_t> key{U(der), static_cast<size_t>(der.size())};
    auto seal = [&](const QString& password, std::span<const std::uint8_t> k, const QString& challenge) {
        DirectoryPasswordSeal::Seal(password, k, connectorId, challenge, {}, issuedAt);
    };
    try {
        seal(QString(1025, QLatin1Char('a')), key, challengeId);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Mot de passe trop long.");
    }
    // These 600 letters take two bytes each, so 1200 bytes exceed the limit of 1024 although the
    // character count does not.
    EXPECT_THROW(seal(QString(600, QChar(0xE9)), key, challengeId), std::invalid_argument);
    // A null string is a missing argument and is refused, unlike the empty password, which can be
    // sealed.
    EXPECT_THROW(seal(QString(), key, challengeId), std::invalid_argument);
    EXPECT_THROW(seal(QStringLiteral("x"), key, QString()), std::invalid_argument);

    const QByteArray garbage("not a key");
    EXPECT_THROW(seal(QStringLiteral("x"), {U(garbage), 9}, challengeId),
                 Tarnivex::Server::CryptographicError);
    // This is a well-formed public key, but on another curve, so parsing alone is not enough to
    // accept it.
    KeyPair p384{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")};
    const QByteArray other = p384.PublicDer();
    EXPECT_THROW(seal(QStringLiteral("x"), {U(other), static_cast<size_t>(other.size())}, challengeId),
                 Tarnivex::Server::CryptographicError);
}

TEST_F(DirectoryPasswordSealTest, TwoSealsOfTheSamePasswordShareNothing)
{
    // Each seal makes a new ephemeral key and a new IV. Reusing both would repeat the AES key and
    // nonce, which GCM does not tolerate.
    const Sealed a = Seal(QStringLiteral("same"), salt);
    const Sealed b = Seal(QStringLiteral("same"), salt);
    EXPECT_NE(a.ephemeral, b.ephemeral);
    EXPECT_NE(a.iv, b.iv);
    EXPECT_NE(a.ciphertext, b.ciphertext);
}

} // namespace
