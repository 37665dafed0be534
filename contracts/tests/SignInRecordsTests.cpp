// Sign-in records: text forms that keep secrets out, and the equality rules of the wire records.

#include "contracts/AppJsonContext.h"
#include "contracts/SignInContracts.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Contracts;

namespace {

// One marker value goes into the secret members, so a single search of the printed text shows
// whether any of them leaked.
const QString Secret = QStringLiteral("s3cr3t-value");

// Fixes everything but the two second factors. The marker is the password, and the null text after
// the code is the recovery code.
LoginRequest Login(QString code, std::optional<SecurityKeyAssertion> key = std::nullopt)
{
    return LoginRequest(QStringLiteral("ana@example.org"), Secret, std::move(code), QString(),
                        QStringLiteral("PC"), true, QStringLiteral("authenticator"), true, false,
                        std::move(key));
}

AppUserProfile Profile()
{
    return AppUserProfile(QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")),
                          QStringLiteral("Ana"), QStringLiteral("ana@example.org"),
                          QStringLiteral("Technician"), QStringLiteral("Technician"), QUuid(),
                          QStringLiteral("Roth AG"));
}

} // namespace

TEST(SignInRecords, LoginRequestTextMasksSecondFactorsAndLeavesThePasswordOut)
{
    const QString plain = Login(QString()).ToString();
    // The password is not even named in the text. Missing second factors print as the word null,
    // while those present print as ***, so a log shows which were sent without their values.
    EXPECT_EQ(plain, QStringLiteral(
                         "LoginRequest { Email = ana@example.org, DeviceName = PC, RememberMe = True, "
                         "TwoFactorMethod = authenticator, SupportsEmailCode = True, SupportsSecurityKey = "
                         "False, TwoFactorCode = null, RecoveryCode = null, SecurityKey = null }"));
    // The marker is now both the password and the credential of the key, so the last check of this
    // test covers the two at once.
    const QString withCode =
        Login(QStringLiteral("123456"), SecurityKeyAssertion(QStringLiteral("c"), Secret)).ToString();
    EXPECT_TRUE(withCode.contains(QStringLiteral(", TwoFactorCode = ***")));
    EXPECT_TRUE(withCode.endsWith(QStringLiteral("SecurityKey = *** }")));
    EXPECT_FALSE(withCode.contains(QStringLiteral("123456")));
    EXPECT_FALSE(withCode.contains(Secret));
}

TEST(SignInRecords, SecretRecordsPrintFixedTexts)
{
    // Null tokens print as *** as well, so this text does not tell whether a token was there. The
    // expiry shows seven fraction digits, a longer form than ToIsoString gives, and the missing
    // user prints as nothing.
    const TokenResponse none(QString(), 900, QString(), DateTimeOffset(), std::nullopt);
    EXPECT_EQ(none.ToString(),
              QStringLiteral("TokenResponse { AccessToken = ***, AccessTokenExpiresIn = 900, "
                             "RefreshToken = ***, SessionExpiresAt = 0001-01-01T00:00:00.0000000+00:00, "
                             "User =  }"));
    // The user is printed through its own text form inside the outer one, so the profile stays
    // readable while both tokens are masked.
    const TokenResponse full(Secret, 60, Secret, DateTimeOffset(), Profile());
    EXPECT_FALSE(full.ToString().contains(Secret));
    EXPECT_TRUE(full.ToString().contains(QStringLiteral("User = AppUserProfile { Id = 3f2504e0-")));
    EXPECT_EQ(SecurityKeyAssertion(Secret, Secret).ToString(),
              QStringLiteral("SecurityKeyAssertion { CeremonyId = ***, Credential = *** }"));
    EXPECT_EQ(
        SecurityKeyLoginRequest(std::nullopt, QStringLiteral("PC"), false).ToString(),
        QStringLiteral("SecurityKeyLoginRequest { Assertion = , DeviceName = PC, RememberMe = False }"));
    EXPECT_EQ(RefreshRequest(Secret).ToString(), QStringLiteral("RefreshRequest { RefreshToken = *** }"));
    EXPECT_EQ(LogoutRequest(Secret).ToString(), QStringLiteral("LogoutRequest { RefreshToken = *** }"));
    EXPECT_EQ(EmailLinkRequest(Secret).ToString(), QStringLiteral("EmailLinkRequest { Token = *** }"));
    EXPECT_EQ(EmailCodeRequest(Secret, Secret).ToString(),
              QStringLiteral("EmailCodeRequest { Token = ***, Code = *** }"));
    EXPECT_EQ(TwoFactorSetupRequest(Secret).ToString(),
              QStringLiteral("TwoFactorSetupRequest { SetupToken = *** }"));
    // All three members hold secrets, so the text is fixed and names none of them.
    EXPECT_EQ(TwoFactorSetupResponse(Secret, Secret, Secret).ToString(),
              QStringLiteral("TwoFactorSetupResponse { *** }"));
    EXPECT_EQ(TwoFactorSetupConfirmRequest(Secret, Secret, QStringLiteral("PC"), true).ToString(),
              QStringLiteral("TwoFactorSetupConfirmRequest { SetupToken = ***, Code = ***, DeviceName = PC, "
                             "RememberMe = True }"));
    // The list is masked as a whole, so not even the number of recovery codes shows.
    EXPECT_EQ(TwoFactorSetupConfirmResponse(std::nullopt, MakeList<QString>({Secret})).ToString(),
              QStringLiteral("TwoFactorSetupConfirmResponse { Tokens = , RecoveryCodes = *** }"));
    // The envelope prints its connector id but leaves the password to the inner record, which
    // masks itself.
    const DirectoryPasswordEnvelope envelope(QUuid(), SealedDirectoryPassword(Secret, Secret, Secret));
    EXPECT_EQ(envelope.ToString(), QStringLiteral("DirectoryPasswordEnvelope { ConnectorId = "
                                                  "00000000-0000-0000-0000-000000000000, Password = "
                                                  "SealedDirectoryPassword { *** } }"));
}

TEST(SignInRecords, DirectoryLoginRequestTextCountsEnvelopes)
{
    // The text gives the number of envelopes, not their contents. Empty entries count too, so
    // three of them print as 3.
    const auto envelopes =
        MakeList<std::optional<DirectoryPasswordEnvelope>>({std::nullopt, std::nullopt, std::nullopt});
    const DirectoryLoginRequest three(QStringLiteral("ch"), envelopes, QString(), QString(),
                                      QStringLiteral("PC"), false);
    EXPECT_EQ(three.ToString(),
              QStringLiteral("DirectoryLoginRequest { ChallengeId = ch, Envelopes = 3, DeviceName = "
                             "PC, RememberMe = False, SupportsSecurityKey = False, TwoFactorCode = "
                             "null, RecoveryCode = null, SecurityKey = null }"));
    // A null list prints as nothing, which keeps it apart from an empty list with a count of 0.
    const DirectoryLoginRequest none(QStringLiteral("ch"), nullptr, QString(), QString(),
                                     QStringLiteral("PC"), false);
    EXPECT_TRUE(none.ToString().contains(QStringLiteral(", Envelopes = , DeviceName = ")));
}

TEST(SignInRecords, EqualityComparesListsByIdentityAndTimesAsInstants)
{
    const char* withList = R"({"method":"directory","connectors":[]})";
    // Each read creates its own list object, so two reads of this text are unequal even though
    // both lists are empty. With null in place of the list, as below, the two records are equal.
    EXPECT_NE(*AppJsonContext::Read<SignInMethodResponse>(withList),
              *AppJsonContext::Read<SignInMethodResponse>(withList));
    const char* without = R"({"method":"password","connectors":null})";
    EXPECT_EQ(*AppJsonContext::Read<SignInMethodResponse>(without),
              *AppJsonContext::Read<SignInMethodResponse>(without));

    // 10:00 at +01:00 and 09:00 UTC are the same instant, so the records are equal although their
    // offsets differ.
    const auto a =
        AppJsonContext::Read<TokenResponse>(R"({"sessionExpiresAt":"2026-03-01T10:00:00+01:00","user":{}})");
    const auto b =
        AppJsonContext::Read<TokenResponse>(R"({"sessionExpiresAt":"2026-03-01T09:00:00Z","user":{}})");
    EXPECT_EQ(*a, *b);
    // The other members match the defaults of the record read, so the difference lies in the user:
    // an empty object gives a profile with default members, which is not the same as no profile.
    EXPECT_NE(*a, TokenResponse(QString(), 0, QString(), a->SessionExpiresAt(), std::nullopt));

    // Members missing from the text end up null or empty; the read does not demand them.
    const auto absent = AppJsonContext::Read<SignInMethodResponse>(R"({"method":"password"})");
    EXPECT_TRUE(absent->ChallengeId().isNull());
    EXPECT_FALSE(absent->IssuedAt());
    EXPECT_EQ(absent->Connectors(), nullptr);
}

TEST(SignInRecords, ConstructorsStoreNullsUnchecked)
{
    // The braces matter: with QUuid() and QString() the line would declare a function instead of
    // an object.
    const AppUserProfile p(QUuid{}, QString{}, QString{}, QString{}, QString{}, QUuid{}, QString{});
    EXPECT_TRUE(p.DisplayName().isNull());
    EXPECT_FALSE(p.FromDirectory());
    EXPECT_TRUE(p.PreferredLanguage().isNull());
    // A profile built from null values equals one read from an empty object, so both ways to make
    // a record share the same defaults.
    EXPECT_EQ(p, AppJsonContext::Read<AppUserProfile>("{}"));
}

// Equal records must have equal hashes to work as keys in hashed containers.
TEST(SignInRecords, EqualRecordsHashAlike)
{
    const auto a =
        AppJsonContext::Read<TokenResponse>(R"({"sessionExpiresAt":"2026-03-01T10:00:00+01:00","user":{}})");
    const auto b =
        AppJsonContext::Read<TokenResponse>(R"({"sessionExpiresAt":"2026-03-01T09:00:00Z","user":{}})");
    // The hash has to be taken from the instant. If the offset of 60 minutes went into it, these
    // two equal records would get different values.
    EXPECT_EQ(a->Hash(), b->Hash());
    const auto empty = AppJsonContext::Read<RefreshRequest>(R"({"refreshToken":""})");
    const auto null = AppJsonContext::Read<RefreshRequest>(R"({"refreshToken":null})");
    // Null and empty tokens must hash apart. A hash over the characters alone would see none in
    // either case, so the null state has to go into it as well.
    EXPECT_NE(empty->Hash(), null->Hash());
}
