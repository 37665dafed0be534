/*
 * Checks the encrypted format byte for byte: what the protector writes must open both through its
 * own Unprotect and through a separate decryption built directly on OpenSSL. A fixed key serves
 * the tests, and the entropy argument is bound to the data as additional authenticated data, so it
 * must be the same on both sides. The refusal tests then change one thing at a time, be it a byte,
 * the label, the key, the length or the version, and expect an exception.
 */
#include "server/crypto/CryptographicError.h"
#include "server/storage/AesGcmDataProtector.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

using Tarnivex::Server::AesGcmDataProtector;
using Tarnivex::Server::CryptographicError;

namespace {

std::vector<std::uint8_t> Bytes(const char* text)
{
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// Only a view of the bytes, so the array must outlive its use. A temporary passed inside one full
// expression lasts long enough.
std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

const std::array<std::uint8_t, 32> Key = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// An opener written straight on OpenSSL from the file layout: version, nonce, tag, ciphertext.
std::optional<std::vector<std::uint8_t>> OpenByLayout(const QByteArray& file,
                                                      std::span<const std::uint8_t> ad)
{
    // The version is at 0, the nonce at 1 to 12, the tag at 13 to 28 and the ciphertext from 29
    // on, since 1 + 12 + 16 = 29.
    const auto* b = reinterpret_cast<const unsigned char*>(file.constData());
    // GCM keeps the length, so the plaintext is the file less its 29 bytes of header. The caller
    // must pass at least that many.
    std::vector<std::uint8_t> plain(static_cast<size_t>(file.size() - 29));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The order is fixed by GCM: key and nonce, then the additional data with no output buffer,
    // then the ciphertext. The tag has to be set before the final call, which is the one that
    // fails when anything does not match.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, Key.data(), b + 1) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &n, ad.data(), static_cast<int>(ad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, plain.data(), &n, b + 29, static_cast<int>(plain.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(b + 13)) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain.data() + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

TEST(AesGcmDataProtectorTest, ProtectsInTheFileLayoutAndOpensAgain)
{
    const AesGcmDataProtector protector(Key);
    const auto plain = Bytes("{\"version\":1}");
    const auto entropy = Bytes("purpose-label");
    const QByteArray file = protector.Protect(plain, entropy);

    // Here 13 bytes of text give a file of 42.
    ASSERT_EQ(file.size(), static_cast<qsizetype>(plain.size() + 29));
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(OpenByLayout(file, entropy), plain);

    const auto opened = protector.Unprotect(Span(file), entropy);
    EXPECT_EQ(std::vector<std::uint8_t>(opened.data(), opened.data() + opened.size()), plain);

    // A fresh nonce for every write.
    EXPECT_NE(protector.Protect(plain, entropy).mid(1, 12), file.mid(1, 12));
}

TEST(AesGcmDataProtectorTest, EmptyPlaintextRoundTrips)
{
    const AesGcmDataProtector protector(Key);
    // Nothing is encrypted, but the tag still covers the label, so the file is the bare header.
    const QByteArray file = protector.Protect({}, Bytes("e"));
    EXPECT_EQ(file.size(), 29);
    EXPECT_EQ(protector.Unprotect(Span(file), Bytes("e")).size(), 0u);
}

TEST(AesGcmDataProtectorTest, RefusesAlteredTruncatedForeignAndMisdirectedBytes)
{
    const AesGcmDataProtector protector(Key);
    const auto entropy = Bytes("label");
    const QByteArray file = protector.Protect(Bytes("secret plaintext"), entropy);

    // Starts at 1 because the version byte has its own check below. With 16 bytes of text the file
    // has 45, so 44 single-bit changes cover the nonce, the tag and the ciphertext.
    for (qsizetype i = 1; i < file.size(); ++i) {
        QByteArray changed = file;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_THROW(protector.Unprotect(Span(changed), entropy), CryptographicError) << "byte " << i;
    }
    EXPECT_THROW(protector.Unprotect(Span(file), Bytes("other label")), CryptographicError);

    std::array<std::uint8_t, 32> otherKey = Key;
    otherKey[0] ^= 0xFF;
    EXPECT_THROW(AesGcmDataProtector(otherKey).Unprotect(Span(file), entropy), CryptographicError);

    try {
        // One byte short of the smallest possible file, so it is refused for its format before any
        // decryption.
        protector.Unprotect(Span(file.left(28)), entropy);
        FAIL() << "28 bytes opened";
    } catch (const CryptographicError& error) {
        EXPECT_STREQ(error.what(), "Données chiffrées d'un format inconnu.");
    }
    QByteArray version2 = file;
    version2[0] = 2;
    EXPECT_THROW(protector.Unprotect(Span(version2), entropy), CryptographicError);
}

TEST(AesGcmDataProtectorTest, RefusesKeysOfOtherSizes)
{
    const std::array<std::uint8_t, 16> shortKey{};
    // A wrong key size is a caller's mistake and gives invalid_argument at construction, unlike
    // the CryptographicError for data that does not open.
    try {
        AesGcmDataProtector protector(shortKey);
        FAIL() << "16-byte key accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Clé AES-256 attendue (32 octets).");
    }
}

} // namespace
