// What the sign-in view is told: through every step of a sign-in, each property of the page that changes
// raises its own notification, a change of step raises the step once, and a value set again raises nothing.
#include "LoginTestHost.h"

#include "AwaitTask.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>

#include <map>
#include <string>

using namespace Tarnivex::Server;
using namespace Kestova::Testing;

namespace {

// The notifying properties of the page and of its parts, with their values, to tell which ones an action
// changed and which notifications it raised.
class Notifications {
public:
    // Takes the current values as the baseline, so the page has to be built before and has to
    // outlive this object, which keeps bare pointers to it and to its parts.
    explicit Notifications(LoginViewModel& page)
    {
        Watch(page);
        // The parts of the page are its constant sub-objects, the commands aside.
        const QMetaObject& meta = *page.metaObject();
        // Starting at propertyOffset() leaves out what the base classes declare, such as QObject's
        // objectName.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            if (!property.isConstant() || !(property.metaType().flags() & QMetaType::PointerToQObject))
                continue;
            // A part that is null at this moment is skipped and is not looked at again later.
            QObject* part = property.read(&page).value<QObject*>();
            if (part && !qobject_cast<Tarnivex::Core::Command*>(part))
                Watch(*part);
        }
    }

    // Fails for every property that `action` changed without raising its notification; returns how often
    // each property's notification was raised.
    std::map<std::string, int> After(const char* action)
    {
        // Keyed by the property name alone, without the object it belongs to, so that a test can
        // ask for "step" without knowing which part holds it.
        std::map<std::string, int> raised;
        for (Watched& w : watched_) {
            const QVariant now = w.property.read(w.object);
            // The spies are emptied at the end of each call, so this counts the signals since the
            // previous call, or since construction for the first one.
            const int count = static_cast<int>(w.spy->count());
            // The check goes one way: a change needs a signal, while a signal without a change
            // passes here. Tests that care about surplus signals compare the returned counts.
            EXPECT_TRUE(now == w.value || count > 0)
                << action << ": " << w.property.name() << " changed without its notification";
            raised[w.property.name()] = count;
            // The value just read becomes the baseline of the next call; without this, one change
            // would be held against every later action too.
            w.value = now;
            w.spy->clear();
        }
        return raised;
    }

private:
    // Adds one entry for each notifying property of `object` itself. It does not descend into
    // sub-objects: the constructor calls it once for each part.
    void Watch(QObject& object)
    {
        const QMetaObject& meta = *object.metaObject();
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            // A property without a notify signal gives a spy nothing to listen to; the constant
            // parts themselves usually fall in this group.
            if (property.hasNotifySignal())
                watched_.push_back({&object, property,
                                    std::make_unique<QSignalSpy>(&object, property.notifySignal()),
                                    property.read(&object)});
        }
    }

    // One property under watch, with the value it had at the last look.
    struct Watched {
        QObject* object;
        QMetaProperty property;
        // QSignalSpy is a QObject and can be neither copied nor moved; behind a pointer it stays
        // in place while the vector grows.
        std::unique_ptr<QSignalSpy> spy;
        QVariant value;
    };
    std::vector<Watched> watched_;
};

// The body of a successful setup answer. Its picture is a real PNG, encoded here, because the
// enrolment test requires the page to decode it into a non-null image.
QByteArray SetupKeyAnswer()
{
    QImage image(21, 21, QImage::Format_RGB32);
    // A QImage built from a size alone has undefined pixels until it is filled.
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QJsonObject key{{u"sharedKey"_qs, u"JBSWY3DPEHPK3PXP"_qs},
                          {u"authenticatorUri"_qs, u"otpauth://totp/x"_qs},
                          {u"qrCodePng"_qs, QString::fromLatin1(bytes.toBase64())}};
    return QJsonDocument(key).toJson();
}

class LoginNotificationsTest : public ::testing::Test {
protected:
    // Starts the watch before the password is typed, so that this change is checked as well. The
    // After() call then empties the counters, and the first After() in a test covers the sign-in
    // alone.
    void Open(const QString& email)
    {
        page = services.Page(email);
        watch.emplace(*page);
        page->Fields()->SetPassword(u"kestova-demo"_qs);
        watch->After("typing the password");
    }
    void Submit() { Await(page->SubmitAsync()); }

    LoginServices services{std::make_shared<FakeFido2Library>(std::vector<FakeKey>{FakeKey{}})};
    // Declared between the two others on purpose: members are destroyed in reverse order, so the
    // watch goes before the page it points into, and the page before its services.
    std::unique_ptr<LoginViewModel> page;
    std::optional<Notifications> watch;
};

TEST_F(LoginNotificationsTest, TheSecondFactorStepsTellEveryChange)
{
    Open(u"lea@kestova.test"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::EmailLink);
    ASSERT_TRUE(page->Factors()->IsWaitingForEmailLink());
    // operator[] gives 0 for a name that is not in the map, so a renamed property fails the
    // comparison with 1 instead of passing unnoticed.
    EXPECT_EQ(watch->After("the e-mail link sent")["step"], 1);

    page->UseAuthenticator();
    EXPECT_EQ(watch->After("the authenticator instead")["step"], 1);
    // A half-typed code is left in the field when the factor changes; whatever the switch does to
    // that field has to be notified too.
    page->Fields()->SetTwoFactorCode(u"12"_qs);
    page->UseRecoveryCode();
    EXPECT_EQ(page->Steps()->Current(), LoginStep::RecoveryCode);
    EXPECT_EQ(watch->After("a recovery code instead")["step"], 1);

    // The same text is set again further down. That repeat is silent only if the notice outlives
    // the step back to the password.
    page->SetInformationMessage(u"Session terminée."_qs);
    watch->After("a notice");
    page->BackToCredentials();
    EXPECT_FALSE(page->Factors()->IsWaitingForEmailLink());
    EXPECT_EQ(watch->After("back to the password")["step"], 1);

    // The same values again: nothing to tell.
    page->Fields()->SetEmail(page->Fields()->Email());
    page->Fields()->SetRememberMe(page->Fields()->RememberMe());
    page->SetInformationMessage(u"Session terminée."_qs);
    // The page is already on the credentials step, so going back a second time must not raise the
    // step again.
    page->BackToCredentials();
    for (const auto& [name, count] : watch->After("nothing new"))
        EXPECT_EQ(count, 0) << name;
}

TEST_F(LoginNotificationsTest, TheEnrolmentTellsItsKeyCodesAndEnd)
{
    services.Tech(u"claire@kestova.test"_qs).SetupRequired = true;
    Open(u"claire@kestova.test"_qs);
    // Queued before the submit, because the sign-in goes on to fetch the setup key within the same
    // submit.
    services.server.AnswerNext(u"/api/app/v1/auth/two-factor/setup"_qs, 200, "application/json",
                               SetupKeyAnswer());
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::TwoFactorSetup)
        << page->Status()->ErrorMessageText().toStdString();
    ASSERT_FALSE(page->Enrolment()->SetupQrCode().isNull());
    watch->After("the enrolment started");

    page->Fields()->SetSetupCode(u"000000"_qs);
    Submit();
    ASSERT_TRUE(page->Status()->HasError());
    watch->After("a wrong first code");

    page->Fields()->SetSetupCode(u"123456"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::RecoveryCodes);
    EXPECT_EQ(watch->After("the enrolment confirmed")["step"], 1);
    // On the recovery codes step a submit means the codes were noted, and it is what opens the
    // home page.
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u);
    watch->After("the codes noted");
}

TEST_F(LoginNotificationsTest, ASecurityKeyTellsItsStepAndWait)
{
    services.AddKeyTechnician();
    Open(u"sam@kestova.test"_qs);
    Submit();
    ASSERT_EQ(page->Steps()->Current(), LoginStep::SecurityKey);
    watch->After("the key asked for");

    page->Fields()->SetPassword(u"kestova-demo"_qs);
    // With a PIN in the field, the submit below runs the key instead of asking for the PIN.
    page->Fields()->SetSecurityKeyPin(u"4321"_qs);
    Submit();
    ASSERT_EQ(services.shownHome.size(), 1u) << page->Status()->ErrorMessageText().toStdString();
    // The wait is false both before and after this submit, so comparing values cannot reveal it.
    // Only the count can: one signal for going to true, one for going back to false.
    const auto raised = watch->After("the key answered");
    // The wait for the touch came and went.
    EXPECT_EQ(raised.at("isWaitingForSecurityKey"), 2);
}

} // namespace
