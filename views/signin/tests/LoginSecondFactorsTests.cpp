// The sign-in page's second factors against the loopback server double: the e-mail link poll on a
// hand-driven clock and the e-mail code, security keys through a FIDO2 device layer, and the enrolment
// of an authenticator with its recovery codes.
#include "LoginTestHost.h"

#include "AwaitTask.h"
#include "EventLoop.h"

#include "localization/AuthTexts.h"
#include "localization/LoginTexts.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

using Tarnivex::Localization::AuthTexts;
using Tarnivex::Localization::LoginTexts;
using namespace Tarnivex::Server;
using namespace Kestova::Testing;
using namespace std::chrono_literals;

namespace {

// The paths serve two ends: counting the requests that reached the server double, and choosing
// which request gets a prepared answer or failure.
const QString PollPath = u"/api/app/v1/auth/email-link/poll"_qs;
const QString CancelPath = u"/api/app/v1/auth/email-link/cancel"_qs;
const QString KeyLoginPath = u"/api/app/v1/auth/security-key/login"_qs;
const QString SetupPath = u"/api/app/v1/auth/two-factor/setup"_qs;
const QString ConfirmPath = u"/api/app/v1/auth/two-factor/setup/confirm"_qs;

// A page over a full set of services, with a clock that moves only when a test advances it.
// Derived fixtures change how the security key behaves by passing other keys to the constructor.
class SecondFactorTest : public ::testing::Test {
protected:
    // The default argument gives plain tests one key with default behaviour, and lets the test
    // framework build the fixture without arguments.
    explicit SecondFactorTest(std::vector<FakeKey> keys = {FakeKey{}})
        : services(std::make_shared<FakeFido2Library>(std::move(keys)))
    {
        services.AddKeyTechnician();
    }

    // Connects to the focus requests before anything is typed, so `lastFocus` holds the latest
    // field the page asked for, or nothing if it asked for none.
    void Open(const QString& email)
    {
        page = services.Page(email);
        QObject::connect(page.get(), &LoginViewModel::focusRequested,
                         [this](LoginField f) { lastFocus = f; });
        page->Fields()->SetPassword(u"kestova-demo"_qs);
    }
    void Submit() { Await(page->SubmitAsync()); }
    // Requests answered with a prepared failure are counted too: the poll that gets a 503 below
    // raises the count like any other.
    int Count(const QString& path) { return services.server.CountRequests("POST", path); }
    // The first link the server double holds, or an empty string when it holds none. The tests
    // that use it have one link open at that moment.
    QString LinkToken() { return services.server.State().EmailLinks.keys().value(0); }

    // Moves the poll clock on by `span` and waits for the poll it starts, if any, to be applied.
    void Advance(std::chrono::seconds span)
    {
        // Taken before the clock moves, since the poll may already reach the server while the
        // events are drained.
        const int before = Count(PollPath);
        services.time.Advance(span);
        Kestova::Testing::DrainEvents();
        // Two cases look alike by the count alone. A timer still pending means the delay has not
        // run out, as after 2 s of 3. With no timer pending, the delay has ended and its request
        // is on the way, so the method goes on to wait for it.
        if (Count(PollPath) == before && services.time.PendingTimers() > 0)
            return; // the delay is still running: no poll yet
        LoginServices::Until([&] { return Count(PollPath) > before; });
        // Reaching the server is not enough, the answer must have been applied as well. That shows
        // in one of two ways: the page has armed the delay before its next poll, or it has stopped
        // waiting for the link.
        LoginServices::Until(
            [&] { return services.time.PendingTimers() > 0 || !page->Factors()->IsWaitingForEmailLink(); });
        LoginServices::Until(
            [&] { return !page->Factors()->IsWaitingForEmailLink() || services.time.PendingTimers() > 0; });
        // A few more turns of the event loop, for work still queued behind the answer, before the
        // test looks at the page.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before the page so that it is destroyed after it: the page works on these services.
    LoginServices services;
    std::unique_ptr<LoginViewModel> page;
    std::optional<LoginField> lastFocus;
};

// Follows the poll through its two delays: 3 s after a pending answer, 10 s after a failed one.
TEST_F(SecondFactorTest, AConfirmedEmailLinkSignsInWithoutInputAtTheRhythmOfThePoll)
{
    Open(u"lea@kestova.test"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::EmailLink);
    EXPECT_TRUE(page->Factors()->IsWaitingForEmailLink());
    EXPECT_EQ(lastFocus, LoginField::EmailCode);
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::SignIn());
    EXPECT_TRUE(page->Factors()->CanUseAuthenticator());
    EXPECT_EQ(page->AlternativeFactorLabel(), LoginTexts::ReceiveEmailCode());

    // One second short of the first delay, so no request may have left.
    Advance(2s);
    EXPECT_EQ(Count(PollPath), 0);
    Advance(1s);
    EXPECT_EQ(Count(PollPath), 1); // pending
    // A failed poll waits 10 s, and the next pending answer brings the rhythm back to 3 s.
    services.server.FailNext(PollPath, 503);
    // Six seconds in all: the second poll leaves on time and gets the 503, which starts the longer
    // delay.
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 2);
    // Only 3 of the 10 s have passed. A poll here would mean that the failure did not slow the
    // rhythm.
    Advance(3s);
    EXPECT_EQ(Count(PollPath), 2);
    // 3 + 7 makes the 10 s. This third poll is answered as pending again.
    Advance(7s);
    EXPECT_EQ(Count(PollPath), 3);
    // One failed poll is retried without a word to the user.
    EXPECT_FALSE(page->Status()->HasError());

    services.server.ApproveEmailLink(LinkToken());
    // Also proves the return to 3 s: had the delay stayed at 10 s, this step would end without a
    // poll and the home page would not be shown.
    Advance(3s);
    ASSERT_EQ(services.shownHome.size(), 1u);
    EXPECT_EQ(services.shownHome[0].Email(), u"lea@kestova.test"_qs);
    EXPECT_FALSE(page->Factors()->IsWaitingForEmailLink());
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    // A link that has served its purpose is not cancelled on the server.
    EXPECT_EQ(Count(CancelPath), 0);
}

TEST_F(SecondFactorTest, TheEmailCodeIsCheckedAndAWrongOneResumesTheSameWait)
{
    Open(u"lea@kestova.test"_qs);
    Submit();
    const QString token = LinkToken();
    // Five digits are refused by the page itself, and the wait for the link goes on meanwhile.
    page->Fields()->SetEmailCode(u"12345"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), LoginTexts::EmailCodeHasSixDigits());
    EXPECT_TRUE(page->Factors()->IsWaitingForEmailLink());

    // The hyphen is dropped before the digits are counted. That leaves six, so the refusal is now
    // about a wrong code and no longer about its length.
    page->Fields()->SetEmailCode(u"000-000"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidEmailCode());
    EXPECT_TRUE(page->Fields()->EmailCode().isEmpty());
    EXPECT_TRUE(page->Factors()->IsWaitingForEmailLink());
    EXPECT_EQ(lastFocus, LoginField::EmailCode);
    // The same token shows that a wrong code neither replaces the link nor causes another e-mail.
    EXPECT_EQ(LinkToken(), token);

    // The code is read from the server double by its token, in place of the e-mail a user would
    // open.
    page->Fields()->SetEmailCode(services.server.State().EmailLinks.value(token).Code);
    Submit();
    EXPECT_EQ(services.shownHome.size(), 1u);
}

TEST_F(SecondFactorTest, ADeniedLinkGoesBackAndAnExpiredOneAsksForANewCode)
{
    Open(u"lea@kestova.test"_qs);
    Submit();
    // Denying takes effect at the next poll, hence the 3 s that follow.
    services.server.DenyEmailLink(LinkToken());
    Advance(3s);
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::EmailLinkDenied());
    EXPECT_FALSE(page->Factors()->IsWaitingForEmailLink());

    page->Fields()->SetPassword(u"kestova-demo"_qs);
    Submit();
    ASSERT_TRUE(page->Factors()->IsWaitingForEmailLink());
    // With its links gone the server double no longer knows the token, and the page takes that
    // answer as an expired link. Unlike a denial, this keeps the step and turns the button into a
    // request for a new code.
    services.server.State().EmailLinks.clear();
    Advance(3s);
    EXPECT_EQ(page->Steps()->Current(), LoginStep::EmailLink);
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::EmailLinkExpired());
    EXPECT_FALSE(page->Factors()->IsWaitingForEmailLink());
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::SendNewCode());
    // The password is still at hand: the button sends a new e-mail, which starts a new wait.
    Submit();
    EXPECT_TRUE(page->Factors()->IsWaitingForEmailLink());
    // The new request names the e-mail method explicitly.
    EXPECT_EQ(services.LastLogin()[u"twoFactorMethod"].toString(), u"email"_qs);
}

TEST_F(SecondFactorTest, GoingBackCancelsTheLinkAndALateAnswerChangesNothing)
{
    Open(u"lea@kestova.test"_qs);
    Submit();
    page->BackToCredentials();
    EXPECT_FALSE(page->Factors()->IsWaitingForEmailLink());
    // The cancel request is still on its way when BackToCredentials() returns, so the test waits
    // for it.
    EXPECT_TRUE(LoginServices::Until([&] { return Count(CancelPath) == 1; }));
    // Ten times the poll delay: a timer left running would show up as a request.
    services.time.Advance(30s);
    Kestova::Testing::DrainEvents();
    EXPECT_EQ(Count(PollPath), 0);

    // Closing the page ends the wait without telling the server.
    page->Fields()->SetPassword(u"kestova-demo"_qs);
    Submit();
    ASSERT_TRUE(page->Factors()->IsWaitingForEmailLink());
    page->Dispose();
    page.reset();
    services.time.Advance(30s);
    Kestova::Testing::DrainEvents();
    // The count is still the 1 from going back earlier; closing the page added none.
    EXPECT_EQ(Count(CancelPath), 1);
    EXPECT_EQ(Count(PollPath), 0);
}

TEST_F(SecondFactorTest, ASecurityKeyAsSecondFactorAsksForThePinThenSignsIn)
{
    Open(u"sam@kestova.test"_qs);
    // No PIN has been typed, so this submit stops at asking for it. The key has not been
    // approached yet, as `record.asked` shows below.
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    EXPECT_TRUE(page->Factors()->AsksPin());
    EXPECT_EQ(lastFocus, LoginField::SecurityKeyPin);
    EXPECT_FALSE(services.library->record.asked);
    EXPECT_TRUE(page->Factors()->CanUseSecurityKey());
    EXPECT_TRUE(page->Factors()->CanUseEmailLink());
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::UseMySecurityKey());

    page->Fields()->SetPassword(u"kestova-demo"_qs);
    page->Fields()->SetSecurityKeyPin(u"4321"_qs);
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u) << page->Status()->ErrorMessageText().toStdString();
    // The PIN reaches the device layer as typed, and is gone from the page once the key has
    // answered.
    EXPECT_EQ(services.library->record.pin, std::optional<std::string>("4321"));
    EXPECT_TRUE(page->Fields()->SecurityKeyPin().isEmpty());
    EXPECT_FALSE(page->Status()->IsBusy());
    EXPECT_TRUE(services.LastLogin()[u"securityKey"].isObject());
}

// A key that answers with libfido2's error for a wrong PIN.
class RefusingKeyTest : public SecondFactorTest {
protected:
    RefusingKeyTest() : SecondFactorTest({FakeKey{.code = FIDO_ERR_PIN_INVALID}}) {}
};

TEST_F(RefusingKeyTest, ARefusedPinIsShownAndThePinEmptied)
{
    Open(u"sam@kestova.test"_qs);
    page->Fields()->SetSecurityKeyPin(u"0000"_qs);
    Submit(); // a PIN already typed: the key runs at once
    EXPECT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::SecurityKeyPinInvalid());
    EXPECT_TRUE(page->Fields()->SecurityKeyPin().isEmpty());
    // Focus returns to the emptied field, ready for another try on the same step.
    EXPECT_EQ(lastFocus, LoginField::SecurityKeyPin);
    EXPECT_TRUE(services.shownHome.empty());
}

// A key that waits for a touch that does not come, and ends only when it is cancelled. This gives
// a test time to act while the operation runs.
class BlinkingKeyTest : public SecondFactorTest {
protected:
    BlinkingKeyTest() : SecondFactorTest({FakeKey{.blinkUntilCancelled = true}}) {}
};

TEST_F(BlinkingKeyTest, GoingBackWhileTheKeyBlinksCancelsItQuietly)
{
    Open(u"sam@kestova.test"_qs);
    page->Fields()->SetSecurityKeyPin(u"4321"_qs);
    // Not awaited: the key ends only through the cancel further down, so waiting here would block
    // the test.
    auto running = page->SubmitAsync();
    ASSERT_TRUE(LoginServices::Until([&] { return services.library->blinking.load(); }));
    EXPECT_TRUE(page->Factors()->IsWaitingForSecurityKey());
    page->BackToCredentials();
    // Going back changes the step at once, while the cancelled operation winds down later. Both
    // flags have to fall before the page is idle again.
    ASSERT_TRUE(LoginServices::Until(
        [&] { return !page->Factors()->IsWaitingForSecurityKey() && !page->Status()->IsBusy(); }));
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    // A cancel the user asked for is not an error to show.
    EXPECT_FALSE(page->Status()->HasError());
    EXPECT_TRUE(page->Fields()->SecurityKeyPin().isEmpty());
    EXPECT_GE(services.library->record.cancels, 1);
}

// The first press opens the key step without any request, and the submit that follows uses the
// key. It also runs with the PIN field left empty, as in this whole test.
TEST_F(SecondFactorTest, TheKeyAloneSignsInOnTheSecondPress)
{
    Open(u"someone@kestova.test"_qs);
    ASSERT_TRUE(page->ShowSecurityKeySignIn());
    Await(page->SignInWithSecurityKeyOnlyAsync());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    EXPECT_TRUE(page->Factors()->IsSecurityKeyOnly());
    // The key stands for the whole sign-in here, so a typed password is not kept.
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    EXPECT_EQ(lastFocus, LoginField::SecurityKeyPin);
    EXPECT_TRUE(services.server.Requests().isEmpty());

    // An unknown key leaves the user on the step, where another key can be tried.
    services.server.FailNext(KeyLoginPath, 401, u"invalid_security_key"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::UnknownSecurityKey());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);

    // This refusal calls for a password first, so the page returns to the credentials and leaves
    // the key-only mode.
    services.server.FailNext(KeyLoginPath, 401, u"directory_sign_in_required"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::SecurityKeyAfterWindowsPassword());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_FALSE(page->Factors()->IsSecurityKeyOnly());

    // Because that mode was left, both presses are needed again.
    Await(page->SignInWithSecurityKeyOnlyAsync());
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u) << page->Status()->ErrorMessageText().toStdString();
    // The account comes from the key: the address typed into the page was a different one.
    EXPECT_EQ(services.shownHome[0].Email(), u"sam@kestova.test"_qs);
}

// The recovery code step remembers where it was opened from, and its alternative link leads back
// there: to the authenticator code the first time, to the security key the second.
TEST_F(SecondFactorTest, SwitchingFactorsKeepsTheWayBack)
{
    Open(u"sam@kestova.test"_qs);
    Submit();
    page->UseAuthenticator();
    EXPECT_EQ(page->Steps()->Current(), LoginStep::TwoFactorCode);
    page->UseRecoveryCode();
    EXPECT_EQ(page->AlternativeFactorLabel(), LoginTexts::UseAuthenticatorCode());
    Await(page->UseSecurityKeyInsteadAsync());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    page->UseRecoveryCode();
    EXPECT_EQ(page->AlternativeFactorLabel(), LoginTexts::UseMySecurityKey());
    Await(page->UseAlternativeFactorAsync());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    EXPECT_EQ(lastFocus, LoginField::SecurityKeyPin);

    page->Fields()->SetPassword(u"kestova-demo"_qs);
    // The e-mail is asked for; the double answers with the account's own factor again.
    Await(page->UseEmailLinkAsync());
    EXPECT_EQ(services.LastLogin()[u"twoFactorMethod"].toString(), u"email"_qs);
}

// A small picture that really decodes. Its 21 by 21 size is what the enrolment test finds again on
// the page.
QString PngBase64()
{
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int i = 0; i < 21; ++i)
        image.setPixel(i, i, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

TEST_F(SecondFactorTest, AnEnrolmentShowsItsKeyAndCodesBeforeTheHomePage)
{
    services.Tech(u"claire@kestova.test"_qs).SetupRequired = true;
    Open(u"claire@kestova.test"_qs);
    const QJsonObject key{{u"sharedKey"_qs, u"JBSWY3DPEHPK3PXP"_qs},
                          {u"authenticatorUri"_qs, u"otpauth://totp/x"_qs},
                          {u"qrCodePng"_qs, PngBase64()}};
    services.server.AnswerNext(SetupPath, 200, "application/json", QJsonDocument(key).toJson());
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::TwoFactorSetup)
        << page->Status()->ErrorMessageText().toStdString();
    EXPECT_EQ(page->Enrolment()->SetupKey(), u"JBSWY3DPEHPK3PXP"_qs);
    EXPECT_EQ(page->Enrolment()->SetupQrCode().size(), QSize(21, 21));
    EXPECT_EQ(lastFocus, LoginField::SetupCode);
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::EnableAndSignIn());

    // Five digits are refused by the page; the six zeros further down pass that check and are
    // refused as a wrong code, which also empties the field.
    page->Fields()->SetSetupCode(u"12345"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), LoginTexts::SetupCodeHasSixDigits());
    page->Fields()->SetSetupCode(u"000000"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidTwoFactorCode());
    EXPECT_TRUE(page->Fields()->SetupCode().isEmpty());

    // The space is dropped, so this counts as the six digits 123456.
    page->Fields()->SetSetupCode(u"123 456"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::RecoveryCodes);
    EXPECT_EQ(page->Enrolment()->RecoveryCodesText(), u"rc-1111-2222\nrc-3333-4444"_qs);
    // Once the authenticator is confirmed, its key and picture are wiped from the page.
    EXPECT_TRUE(page->Enrolment()->SetupQrCode().isNull());
    EXPECT_TRUE(page->Enrolment()->SetupKey().isEmpty());
    // The session already exists at this point, as the e-mail of the token manager shows, but the
    // home page is held back until the user has had a chance to note the codes.
    EXPECT_TRUE(services.shownHome.empty());
    EXPECT_EQ(services.tokens->Email(), u"claire@kestova.test"_qs);

    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u);
    // The codes leave the page together with the step that showed them.
    EXPECT_TRUE(page->Enrolment()->RecoveryCodesText().isEmpty());
}

TEST_F(SecondFactorTest, AnUndecodableQrShowsTheKeyAloneAndAnExpiredSetupGoesBack)
{
    services.Tech(u"claire@kestova.test"_qs).SetupRequired = true;
    Open(u"claire@kestova.test"_qs);
    const QJsonObject signatureOnly{{u"sharedKey"_qs, u"JBSWY3DPEHPK3PXP"_qs},
                                    {u"authenticatorUri"_qs, u"otpauth://totp/x"_qs},
                                    {u"qrCodePng"_qs, u"iVBORw0KGgo="_qs}};
    services.server.AnswerNext(SetupPath, 200, "application/json", QJsonDocument(signatureOnly).toJson());
    Submit(); // the picture is a PNG signature alone
    ASSERT_EQ(page->Steps()->Current(), LoginStep::TwoFactorSetup);
    // A picture that cannot be decoded does not stop the enrolment, since the key can still be
    // typed in by hand.
    EXPECT_TRUE(page->Enrolment()->SetupQrCode().isNull());
    EXPECT_FALSE(page->Enrolment()->SetupKey().isEmpty());
    // Text that is not base64 and a missing text both give a null image.
    EXPECT_TRUE(LoginViewModel::LoadQrCode(u"not base64!"_qs).isNull());
    EXPECT_TRUE(LoginViewModel::LoadQrCode(QString()).isNull());

    // With the setup token refused, typing another code could not help. The page returns to the
    // credentials and drops the key that belonged to that setup.
    services.server.FailNext(ConfirmPath, 401, u"invalid_setup_token"_qs);
    page->Fields()->SetSetupCode(u"123456"_qs);
    Submit();
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidSetupToken());
    EXPECT_TRUE(page->Enrolment()->SetupKey().isEmpty());
}

} // namespace
