// The sign-in page model's credential steps against the loopback server double: validation before any
// request, password and directory sign-in, and what each refusal does to the page.
#include "LoginTestHost.h"

#include "AwaitTask.h"

#include "core/UnexpectedErrors.h"
#include "localization/AuthTexts.h"
#include "localization/LoginTexts.h"

using Tarnivex::Localization::AuthTexts;
using Tarnivex::Localization::LoginTexts;
using namespace Tarnivex::Server;
using namespace Kestova::Testing;

namespace {

// Each step of a credential sign-in has its own path, so the counts tell how far a submit went:
// asking for the sign-in method, sending a password, or sending a directory login.
const QString LoginPath = u"/api/app/v1/auth/login"_qs;
const QString MethodPath = u"/api/app/v1/auth/sign-in-method"_qs;
const QString DirectoryPath = u"/api/app/v1/auth/directory/login"_qs;

// The fields the page asked the view to focus, in order.
struct FocusLog {
    // The connection captures `this`, so a log must stay where it was built; the fixture
    // constructs it in place with emplace().
    explicit FocusLog(LoginViewModel& page)
    {
        QObject::connect(&page, &LoginViewModel::focusRequested,
                         [this](LoginField f) { fields.push_back(f); });
    }
    // An empty log gives a value meant to match no field, so a comparison fails cleanly instead of
    // reading the back of an empty vector.
    LoginField Last() const { return fields.empty() ? LoginField(-1) : fields.back(); }
    std::vector<LoginField> fields;
};

// Open() may be called several times in one test. Each call brings a new page and an empty focus
// log, while the services stay: the server's accounts, the recorded requests and the pinned logins
// carry over from one page to the next.
class LoginPageTest : public ::testing::Test {
protected:
    void Open(const QString& email, const QString& password = u"kestova-demo"_qs)
    {
        page = services.Page(email);
        focus.emplace(*page);
        page->Fields()->SetPassword(password);
    }
    void Submit() { Await(page->SubmitAsync()); }
    int Count(const QString& path) { return services.server.CountRequests("POST", path); }

    LoginServices services{std::make_shared<FakeFido2Library>(std::vector<FakeKey>{FakeKey{}})};
    std::unique_ptr<LoginViewModel> page;
    std::optional<FocusLog> focus;
};

TEST_F(LoginPageTest, APasswordSignInHandsTheUserToTheShellAndForgetsThePassword)
{
    Open(u"claire@kestova.test"_qs);
    // The e-mail is already filled in, so the password is the first thing left to type.
    EXPECT_EQ(page->InitialFocus(), LoginField::Password);
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::SignIn());
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u);
    EXPECT_EQ(services.shownHome[0].Email(), u"claire@kestova.test"_qs);
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    EXPECT_FALSE(page->Status()->IsBusy());
    EXPECT_FALSE(page->Status()->HasError());
    EXPECT_EQ(services.tokens->Email(), u"claire@kestova.test"_qs);
    // Sessions that cannot be kept are never offered nor asked for.
    EXPECT_FALSE(page->CanRememberMe());
    // The server is told not to remember the session, in line with the choice not being offered on
    // the page.
    EXPECT_FALSE(services.LastLogin()[u"rememberMe"].toBool());
    EXPECT_EQ(services.LastLogin()[u"deviceName"].toString(), u"poste-test"_qs);
    EXPECT_TRUE(services.LastLogin()[u"supportsSecurityKey"].toBool());
}

// Four inputs are refused by the page alone, and one at the very limit is let through to the
// server.
TEST_F(LoginPageTest, InputThatFailsValidationIsReportedBeforeAnyRequest)
{
    struct Case {
        QString email;
        QString password;
        QString message;
        LoginField focus;
    };
    // Each row breaks one rule. The login must not be blank after trimming nor longer than 256
    // characters, and the password must not be empty nor longer than 256, hence the two strings of
    // 257.
    const Case cases[] = {
        {u"   "_qs, u"x"_qs, LoginTexts::EnterEmailOrLogin(), LoginField::Email},
        {QString(257, u'a'), u"x"_qs, LoginTexts::EnterEmailOrLogin(), LoginField::Email},
        {u"claire@kestova.test"_qs, QString(), LoginTexts::EnterPassword(), LoginField::Password},
        {u"claire@kestova.test"_qs, QString(257, u'p'), LoginTexts::EnterPassword(), LoginField::Password},
    };
    for (const Case& c : cases) {
        // Names the row in the output of a failed check.
        SCOPED_TRACE(c.message.toStdString());
        Open(c.email, c.password);
        Submit();
        EXPECT_EQ(page->Status()->ErrorMessage(), c.message);
        EXPECT_EQ(focus->Last(), c.focus);
        EXPECT_TRUE(page->Status()->HasError());
    }
    // Checked once after the loop: the services are shared by the four pages, so one request from
    // any of them would show here.
    EXPECT_TRUE(services.server.Requests().isEmpty());
    // 256 characters after trimming is a login the server is asked about.
    Open(u"  "_qs + QString(256, u'a') + u" "_qs);
    // The text typed has 2 + 256 + 1 = 259 characters. It passes only because the length is
    // measured after trimming.
    Submit();
    // The page asks how this login signs in before it sends any password.
    EXPECT_EQ(Count(MethodPath), 1);
}

TEST_F(LoginPageTest, AWrongPasswordGoesBackToThePasswordEmptied)
{
    Open(u"claire@kestova.test"_qs, u"not-it"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidCredentials());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    // A refused password has to be typed again, unlike one that met an unavailable server, which
    // is kept.
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    EXPECT_EQ(focus->Last(), LoginField::Password);
    EXPECT_TRUE(services.shownHome.empty());
}

TEST_F(LoginPageTest, TheAuthenticatorCodeIsSentAsSixDigitsAlone)
{
    Open(u"hugo@kestova.test"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::TwoFactorCode);
    EXPECT_EQ(focus->Last(), LoginField::TwoFactorCode);
    EXPECT_EQ(page->SubmitLabel(), LoginTexts::Confirm());
    EXPECT_TRUE(page->Steps()->IsCodeStep());
    EXPECT_EQ(page->AlternativeFactorLabel(), LoginTexts::UseAuthenticatorCode());

    // The password step has already used this path, so the test compares with the count at this
    // point and not with zero.
    const int before = Count(LoginPath);
    page->Fields()->SetTwoFactorCode(u"12345"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), LoginTexts::CodeHasSixDigits());
    EXPECT_EQ(Count(LoginPath), before);

    // Six digits once the space is dropped, so the code is sent. The server refuses it, which
    // empties the field but keeps the step.
    page->Fields()->SetTwoFactorCode(u"654 321"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidTwoFactorCode());
    EXPECT_TRUE(page->Fields()->TwoFactorCode().isEmpty());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::TwoFactorCode);

    // Spaces and hyphens anywhere in the code are dropped: 12, 3, 4 and 56 are sent as 123456.
    page->Fields()->SetTwoFactorCode(u"12 3-4 56"_qs);
    Submit();
    EXPECT_EQ(services.LastLogin()[u"twoFactorCode"].toString(), u"123456"_qs);
    ASSERT_EQ(services.shownHome.size(), 1u);
}

TEST_F(LoginPageTest, LockedOutOnTheCodeStepReturnsToCredentials)
{
    Open(u"hugo@kestova.test"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::TwoFactorCode);
    // Queued after the first submit, so it meets the request that carries the code and not the one
    // that carried the password.
    services.server.FailNext(LoginPath, 423, u"locked_out"_qs);
    page->Fields()->SetTwoFactorCode(u"123456"_qs);
    Submit();
    // Another code would not help a locked account, so the sign-in starts over with the password
    // emptied.
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::LockedOut());
    EXPECT_TRUE(page->Fields()->Password().isEmpty());
    EXPECT_EQ(focus->Last(), LoginField::Password);
}

TEST_F(LoginPageTest, ARecoveryCodeSignsInAndTheLinkLeadsBackToTheApp)
{
    // Gives the account one recovery code, which the last part of the test uses.
    services.Tech(u"hugo@kestova.test"_qs).RecoveryCodes = {u"abcd-1234"_qs};
    Open(u"hugo@kestova.test"_qs);
    Submit();
    page->UseRecoveryCode();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::RecoveryCode);
    EXPECT_EQ(focus->Last(), LoginField::RecoveryCode);

    // 33 characters are too long for a recovery code, and the page says so itself.
    page->Fields()->SetRecoveryCode(QString(33, u'x'));
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), LoginTexts::EnterRecoveryCode());

    page->Fields()->SetRecoveryCode(u"wxyz-0000"_qs);
    // Leaves something in the other code field, to show that a refused code empties both and not
    // just the one that was sent.
    page->Fields()->SetTwoFactorCode(u"1"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::InvalidTwoFactorCode());
    EXPECT_TRUE(page->Fields()->RecoveryCode().isEmpty());
    EXPECT_TRUE(page->Fields()->TwoFactorCode().isEmpty());
    EXPECT_EQ(focus->Last(), LoginField::RecoveryCode);

    Await(page->UseAlternativeFactorAsync());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::TwoFactorCode);
    page->UseRecoveryCode();
    // The space is dropped but the hyphen stays, unlike in the six-digit codes, where both go.
    page->Fields()->SetRecoveryCode(u"abcd -1234"_qs);
    Submit();
    EXPECT_EQ(services.LastLogin()[u"recoveryCode"].toString(), u"abcd-1234"_qs);
    EXPECT_EQ(services.shownHome.size(), 1u);
}

TEST_F(LoginPageTest, ADirectoryLoginIsSealedPinnedAndNeverSentInClearAfterwards)
{
    Open(u"ACME\\marc"_qs, u"windows-secret"_qs);
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u) << page->Status()->ErrorMessageText().toStdString();
    // The password path stays unused: a directory login goes to a path of its own.
    EXPECT_EQ(Count(LoginPath), 0);
    const auto directory = services.server.Requests().last();
    EXPECT_EQ(directory.Path, DirectoryPath);
    // The typed password must not appear in the request body as readable text.
    EXPECT_FALSE(directory.Body.contains("windows-secret"));
    // The first successful directory sign-in pins the login. From then on the page refuses to send
    // its password any other way, which the next part puts to the test.
    EXPECT_TRUE(services.pins->IsPinned(u"ACME\\marc"_qs));

    // The server now asks for a password of its own: the typed password stays here.
    services.Tech(u"ACME\\marc"_qs).FromDirectory = false;
    // A new page over the same pins: the memory of the directory login belongs to the services and
    // not to the page.
    Open(u"ACME\\marc"_qs, u"windows-secret"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::DirectoryPinned());
    // The way out is offered along with the refusal: the user may choose to forget that this login
    // came from the directory.
    EXPECT_TRUE(page->Status()->ShowForgetDirectoryLogin());
    EXPECT_EQ(focus->Last(), LoginField::Email);
    EXPECT_EQ(Count(LoginPath), 0);

    // Forgetting removes the pin, and replaces the error with a notice. The focus then moves from
    // the e-mail to the password for another try.
    page->ForgetDirectoryLogin();
    EXPECT_FALSE(services.pins->IsPinned(u"ACME\\marc"_qs));
    EXPECT_FALSE(page->Status()->ShowForgetDirectoryLogin());
    EXPECT_FALSE(page->Status()->HasError());
    EXPECT_EQ(page->Status()->InformationMessageText(), LoginTexts::DirectoryLoginForgotten());
    EXPECT_EQ(focus->Last(), LoginField::Password);

    // A Windows user name the server does not know is not sent with a password either.
    for (const QString& login : {u"ACME\\marc"_qs, u"marc"_qs}) {
        // The pin is gone by now, so this refusal no longer depends on it. The form of the login
        // is enough, with or without a domain in front.
        Open(login);
        Submit();
        EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::UnknownWindowsLogin());
    }
    // Still zero for the whole test, through the pinned, forgotten and unknown logins alike.
    EXPECT_EQ(Count(LoginPath), 0);
}

TEST_F(LoginPageTest, AnExpiredDirectoryChallengeIsRenewedOnce)
{
    // One refusal as expired: the page asks for the sign-in method again and repeats the directory
    // login without bothering the user.
    services.server.FailNext(DirectoryPath, 401, u"sign_in_expired"_qs);
    Open(u"ACME\\marc"_qs);
    Submit();
    EXPECT_EQ(services.shownHome.size(), 1u);
    // One request for the first attempt and one for its renewal.
    EXPECT_EQ(Count(MethodPath), 2);

    // Starts the counts from zero for the second half, where both attempts are refused.
    services.server.ClearRequests();
    services.server.FailNext(DirectoryPath, 401, u"sign_in_expired"_qs);
    services.server.FailNext(DirectoryPath, 401, u"sign_in_expired"_qs);
    Open(u"ACME\\marc"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::SignInExpired());
    EXPECT_EQ(Count(MethodPath), 2);
    // The first try and one renewal. The second refusal is shown to the user instead of starting a
    // third round.
    EXPECT_EQ(Count(DirectoryPath), 2);
}

TEST_F(LoginPageTest, ADirectoryWithoutConnectorsIsUnavailableWithoutARequest)
{
    // Without a connector there is nobody to receive the directory password, so the page stops
    // after learning the sign-in method.
    services.server.State().DirectoryConnectors.clear();
    Open(u"ACME\\marc"_qs);
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::DirectoryUnavailable());
    EXPECT_EQ(Count(DirectoryPath), 0);
}

TEST_F(LoginPageTest, AnUnavailableServerKeepsTheStepAndInputs)
{
    Open(u"claire@kestova.test"_qs);
    services.server.FailNext(LoginPath, 503);
    Submit();
    EXPECT_TRUE(page->Status()->HasError());
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    // The password was not judged wrong, so it is kept and the user can simply press the button
    // again.
    EXPECT_EQ(page->Fields()->Password(), u"kestova-demo"_qs);
    EXPECT_FALSE(page->Status()->IsBusy());

    // A failing service call is the "temporarily unavailable" message.
    services.tokens->Dispose();
    // The session owner is disposed by now, so this time the call fails on the client side. The
    // page must still end idle, with the input kept.
    Submit();
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::ServerUnavailable());
    EXPECT_FALSE(page->Status()->IsBusy());
    EXPECT_EQ(page->Fields()->Password(), u"kestova-demo"_qs);
}

// A fault of the console itself still shows "temporarily unavailable", and is reported as the fault it is.
TEST_F(LoginPageTest, AnUnexpectedFailureIsReportedAndNotOnlyShownAsAnOutage)
{
    std::vector<std::exception_ptr> reported;
    // The handler is global to the process and refers to a local vector, so it has to be taken off
    // again before this test ends.
    Tarnivex::Core::UnexpectedErrors::SetUiHandler([&](std::exception_ptr e) { reported.push_back(e); });
    Open(u"claire@kestova.test"_qs);
    // Makes the services behind the page throw a std::logic_error, a fault in the program and not
    // an answer from the server.
    services.servicesFail = true;
    Submit();
    Tarnivex::Core::UnexpectedErrors::SetUiHandler({});
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::ServerUnavailable());
    EXPECT_FALSE(page->Status()->IsBusy());
    ASSERT_EQ(reported.size(), 1u);
    // The exception arrives with its own type, not wrapped in the message the user sees.
    EXPECT_THROW(std::rethrow_exception(reported.front()), std::logic_error);

    // The server's own refusals stay what they are: shown, not reported.
    services.servicesFail = false;
    services.server.FailNext(LoginPath, 503);
    Submit();
    EXPECT_TRUE(page->Status()->HasError());
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(LoginPageTest, AnOutdatedConsoleIsTold)
{
    // A minimum far above the console's own version, so that the server turns it away as outdated.
    services.server.SetMinimumVersion(u"99.0"_qs);
    Open(u"claire@kestova.test"_qs);
    Submit();
    // Looks for the text within the message, which leaves room for further details around it.
    EXPECT_TRUE(page->Status()->ErrorMessageText().contains(AuthTexts::ClientOutdated()))
        << page->Status()->ErrorMessageText().toStdString();
    EXPECT_TRUE(services.shownHome.empty());
}

TEST_F(LoginPageTest, ASetupOnThePortalOpensTheBrowserOrNamesTheAddress)
{
    // The server refuses the login until a second factor has been set up. The page stays on the
    // credentials and offers to open the portal.
    services.server.FailNext(LoginPath, 403, u"two_factor_setup_required"_qs);
    Open(u"claire@kestova.test"_qs);
    Submit();
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_TRUE(page->Enrolment()->ShowTwoFactorSetup());
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::TwoFactorSetupRequired());

    // The address is built from the origin the page is connected to, followed by the portal's
    // sign-in path.
    const QString portal = services.server.Origin() + u"/account/login"_qs;
    Await(page->OpenTwoFactorSetupAsync());
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0].toString(), portal);
    // Opening the browser does not settle anything yet, so the reason for the refusal stays on
    // display.
    EXPECT_EQ(page->Status()->ErrorMessage(), AuthTexts::TwoFactorSetupRequired());

    // When no browser opens, the message names the address so that the user can go there by hand.
    services.browserOpens = false;
    Await(page->OpenTwoFactorSetupAsync());
    EXPECT_EQ(page->Status()->ErrorMessage(), LoginTexts::BrowserNotOpened(portal));

    page->Fields()->SetPassword(u"kestova-demo"_qs);
    Submit();
    // The prepared refusal was used up by the first submit. This one gets a normal answer, and the
    // offer of the portal disappears.
    EXPECT_FALSE(page->Enrolment()->ShowTwoFactorSetup());
}

TEST(LoginPageModel, StartsEmptyWithTheGivenEmailAndNotice)
{
    // Built without a FIDO2 library, which stands for a console with no key support of its own.
    LoginServices services;
    auto page = services.Page(QString(), u"Session over"_qs);
    EXPECT_EQ(page->Steps()->Current(), LoginStep::Credentials);
    EXPECT_EQ(page->InitialFocus(), LoginField::Email);
    EXPECT_TRUE(page->Status()->HasInformation());
    EXPECT_EQ(page->Status()->InformationMessageText(), u"Session over"_qs);
    // No key platform: nothing about keys is offered, and the Windows dialog texts stand.
    EXPECT_FALSE(page->Factors()->AsksPin());
    EXPECT_FALSE(page->ShowSecurityKeySignIn());
    EXPECT_EQ(page->SecurityKeyHint(), LoginTexts::SecurityKeyHintWindows());
    // The e-mail is not trimmed for the focus.
    page->Fields()->SetEmail(u" "_qs);
    // A single space counts as an e-mail already filled in, so the focus goes on to the password.
    EXPECT_EQ(page->InitialFocus(), LoginField::Password);
    // No value at all, as opposed to a text, takes the notice away.
    page->SetInformationMessage(std::nullopt);
    EXPECT_FALSE(page->Status()->HasInformation());
    // Building a page and filling in its fields contacts no server; that begins with a submit.
    EXPECT_TRUE(services.server.Requests().isEmpty());
}

} // namespace
