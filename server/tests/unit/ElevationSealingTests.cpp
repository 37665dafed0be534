/*
 * Checks the sealing of elevation credentials for an agent by opening the envelope as the agent
 * would. The envelope is Base64 over a JSON object whose four members are Base64 themselves: k
 * unwraps with the agent's RSA key to the AES key, which then opens c with nonce n and tag t. Open
 * follows that path and gives nothing as soon as one step fails. The tests compare the plaintext
 * byte for byte, alter each member in turn and pass keys that must be refused.
 */
#include "AesGcmTestOpener.h"

#include "server/crypto/CryptographicError.h"
#include "server/crypto/ElevationSealing.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <openssl/rsa.h>

using Kestova::Testing::Server::KeyPair;
using Kestova::Testing::Server::OpenGcm;
using Kestova::Testing::Server::U;
using Tarnivex::Server::ElevationSealing;

namespace {

// The agent's side: RSA-OAEP-SHA-256 unwrap of the AES key.
std::optional<QByteArray> UnwrapRsa(EVP_PKEY* agent, const QByteArray& wrapped)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(agent, nullptr);
    QByteArray out(EVP_PKEY_get_size(agent), '\0');
    // The buffer has the size of the RSA modulus. The decryption reads n as that capacity and sets
    // it to the length of the recovered key.
    size_t n = static_cast<size_t>(out.size());
    // OAEP padding must be chosen before its digests can be set. The label digest and the mask
    // function both use SHA-256; with another choice on either side the unwrap fails.
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
              EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, U(wrapped),
                               static_cast<size_t>(wrapped.size())) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    // Without this cut the key would keep its 256-byte buffer size and OpenGcm, which wants 32
    // bytes, would refuse it.
    out.resize(static_cast<qsizetype>(n));
    return out;
}

class ElevationSealingTest : public ::testing::Test {
protected:
    // One key serves the whole suite because generating RSA keys is slow. The cast is needed:
    // EVP_PKEY_Q_keygen is variadic and reads the bit count as a size_t, which a plain int would
    // not match.
    static inline KeyPair agent{EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))};

    static QString AgentKeyText() { return QString::fromLatin1(agent.PublicDer().toBase64()); }

    // Opens an envelope as the agent does; none when anything fails to verify.
    static std::optional<QByteArray> Open(const QString& envelope)
    {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(envelope.toLatin1())).object();
        // A missing member or one that is not a string yields empty bytes, which then fail to
        // unwrap or to open.
        auto field = [&](const char* name) {
            return QByteArray::fromBase64(o.value(QLatin1String(name)).toString().toLatin1());
        };
        const auto key = UnwrapRsa(agent.key, field("k"));
        if (!key) {
            return std::nullopt;
        }
        // Elevation envelopes carry no associated data, so the argument is empty and OpenGcm skips
        // that step.
        return OpenGcm(*key, field("n"), {}, field("c"), field("t"));
    }
};

TEST_F(ElevationSealingTest, OpensToTheExactCredentials)
{
    const QString envelope = ElevationSealing::Seal(AgentKeyText(), QStringLiteral("admin"),
                                                    QStringLiteral("CORP"), QStringLiteral("p\"ä\\ss"));
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(envelope.toLatin1())).object();
    // QJsonObject returns its keys sorted, so this shows which members exist, not the order in
    // which they were written.
    EXPECT_EQ(o.keys(), (QStringList{"c", "k", "n", "t"}));
    // An RSA-2048 result is as long as the modulus, 2048 / 8 = 256 bytes.
    EXPECT_EQ(QByteArray::fromBase64(o["k"].toString().toLatin1()).size(), 256);
    EXPECT_EQ(QByteArray::fromBase64(o["n"].toString().toLatin1()).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(o["t"].toString().toLatin1()).size(), 16);
    const auto plain = Open(envelope);
    ASSERT_TRUE(plain.has_value());
    // The order u, d, p is fixed, though sorting would put d first. The quote and the backslash
    // are escaped, while ä stays as plain UTF-8.
    EXPECT_EQ(*plain, QStringLiteral("{\"u\":\"admin\",\"d\":\"CORP\",\"p\":\"p\\\"ä\\\\ss\"}").toUtf8());
    // GCM does not pad, so the ciphertext is as long as the plaintext.
    EXPECT_EQ(QByteArray::fromBase64(o["c"].toString().toLatin1()).size(), plain->size());
}

TEST_F(ElevationSealingTest, DomainIsLeftOutOnlyWhenNullOrEmpty)
{
    struct Case {
        QString domain;
        QByteArray json;
    };
    // A domain of one space is kept as given; trimming it would wrongly drop the d member.
    for (const Case& c :
         {Case{QString(), R"({"u":"a","p":"b"})"}, Case{QStringLiteral(""), R"({"u":"a","p":"b"})"},
          Case{QStringLiteral(" "), R"({"u":"a","d":" ","p":"b"})"}}) {
        const auto plain =
            Open(ElevationSealing::Seal(AgentKeyText(), QStringLiteral("a"), c.domain, QStringLiteral("b")));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, c.json);
    }
}

TEST_F(ElevationSealingTest, AChangedByteFailsToOpen)
{
    const QString envelope =
        ElevationSealing::Seal(AgentKeyText(), QStringLiteral("a"), {}, QStringLiteral("b"));
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(envelope.toLatin1())).object();
    // Each pass starts from the intact envelope and alters one member. A changed k fails in
    // UnwrapRsa, while a changed n, c or t gets as far as the tag check in OpenGcm.
    for (const char* member : {"k", "n", "c", "t"}) {
        QJsonObject changed = o;
        QByteArray bytes = QByteArray::fromBase64(o[member].toString().toLatin1());
        // One flipped bit is enough, and the result is still valid Base64 and JSON, so the failure
        // comes from the cryptography and not from parsing.
        bytes[0] = static_cast<char>(bytes[0] ^ 1);
        changed[member] = QString::fromLatin1(bytes.toBase64());
        const QString altered =
            QString::fromLatin1(QJsonDocument(changed).toJson(QJsonDocument::Compact).toBase64());
        EXPECT_FALSE(Open(altered).has_value()) << member;
    }
}

TEST_F(ElevationSealingTest, RefusesMissingArgumentsAndForeignKeys)
{
    EXPECT_THROW(ElevationSealing::Seal(QString(), QStringLiteral("a"), {}, QStringLiteral("b")),
                 std::invalid_argument);
    EXPECT_THROW(ElevationSealing::Seal(AgentKeyText(), QString(), {}, QStringLiteral("b")),
                 std::invalid_argument);
    // The asterisk is outside the Base64 alphabet, so this counts as a bad argument. The next call
    // decodes properly to three bytes that are no key, which is a cryptographic error instead.
    EXPECT_THROW(
        ElevationSealing::Seal(QStringLiteral("not*base64"), QStringLiteral("a"), {}, QStringLiteral("b")),
        std::invalid_argument);
    EXPECT_THROW(ElevationSealing::Seal(QStringLiteral("AAAA"), QStringLiteral("a"), {}, QStringLiteral("b")),
                 Tarnivex::Server::CryptographicError);
    // The key parses as a public key but is not RSA, so it cannot wrap the AES key.
    KeyPair ec{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    EXPECT_THROW(ElevationSealing::Seal(QString::fromLatin1(ec.PublicDer().toBase64()), QStringLiteral("a"),
                                        {}, QStringLiteral("b")),
                 Tarnivex::Server::CryptographicError);
}

} // namespace
