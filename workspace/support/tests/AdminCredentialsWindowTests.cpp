// The administrator credentials window in a real window under the test display, driven by clicks and keys:
// the verified gate, the trim rules, the password box emptied after every sending attempt.
#include "SupportRecords.h"

#include "workspace/support/AdminCredentialsViewModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include "contracts/AppJsonContext.h"
#include "core/AsyncLatch.h"

#include "ServerDoubleFixture.h"
#include "SupportRequestRoutes.h"

#include "Click.h"
#include "WaitUntil.h"
#include "app/ViewTestFixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <optional>

// Drives the credentials window with clicks and keys and checks what its send callback receives
// and what the window shows afterwards. Open builds a view model whose callback records into sent
// and replies from answers; Show loads the QML window around a model, and the last test calls it
// directly with a model made by the panel. Sending is a coroutine, so tests prepare answers or
// hold before clicking Submit, then wait on sent or on the window. The window points to the model
// without owning it, so it has to be destroyed first.
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

namespace {

using Kestova::Testing::WaitUntil;
using Tarnivex::Workspace::AdminCredentialsViewModel;

// One call of the send callback, holding the values after the model has trimmed them. A Domain of
// nullopt means that no domain was given, which differs from an empty one.
struct Sent {
    QString User;
    std::optional<QString> Domain;
    QString Password;
};

// root is inherited while model is a member here, so plain destruction would free the model first
// and leave the window pointing at it. That is why TearDown resets root.
class AdminCredentialsWindowTest : public Kestova::Testing::App::ViewTestFixture {
protected:
    // The window goes before its model.
    void TearDown() override { root.reset(); }

    // The window for a computer, whose sendings answer the next of `answers` (none: done).
    QQuickWindow* Open(const QString& warning = {})
    {
        // The callback takes its parameters by value, so they stay in the coroutine frame while it
        // is suspended. The captured this lives in the lambda itself, which must therefore outlast
        // a sending in progress.
        return Show(std::make_unique<AdminCredentialsViewModel>(
            u"POSTE-42 · marie · address 203.0.113.7"_qs, warning,
            [this](QString user, std::optional<QString> domain,
                   QString password) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the wait on hold, so a test can see that a sending has begun
                // while it is still held.
                sent.push_back({user, domain, password});
                // A held sending waits for the test's release.
                if (hold)
                    co_await hold->WaitAsync();
                // nullopt means success. With answers holding only "Refused.", the first sending
                // returns that text and the second returns nullopt.
                std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                co_return answer;
            }));
    }

    QQuickWindow* Show(std::unique_ptr<AdminCredentialsViewModel> shown)
    {
        model = std::move(shown);
        QQmlComponent component(&engine,
                                QUrl(u"qrc:/Tarnivex/Workspace/Support/AdminCredentialsWindow.qml"_qs));
        // Creation is split in two so that viewModel is set before completeCreate finishes the
        // bindings; they would otherwise run without a model.
        QObject* made = component.beginCreate(engine.rootContext());
        EXPECT_TRUE(made) << component.errorString().toStdString();
        if (!made)
            return nullptr;
        component.setInitialProperties(made, {{u"viewModel"_qs, QVariant::fromValue(model.get())}});
        component.completeCreate();
        root.reset(made);
        auto* window = qobject_cast<QQuickWindow*>(made);
        window->show();
        window->requestActivate();
        // Typed keys need an active window with a focused item, so the window is handed out after
        // activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 30'000));
        return window;
    }

    // Searches by object name below root. A missing item is reported with its name, and null is
    // returned.
    QQuickItem* Find(const char* name)
    {
        auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item;
    }

    void Click(const char* name) { Kestova::Testing::Click(Find(name)); }

    // Replaces a box's text as the technician types it.
    void Type(const char* name, const QString& text)
    {
        Click(name);
        QQuickItem* box = Find(name);
        // The keys go to the window, which passes them to the focused item; typing earlier could
        // fill the previous box. A failed ASSERT leaves only Type, not the calling test.
        ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // Select all and Backspace remove the old text, so a second Type on the same box replaces
        // instead of appending.
        QTest::keySequence(window, QKeySequence::SelectAll);
        QTest::keyClick(window, Qt::Key_Backspace);
        // Each character travels as the text of the event, so accents and signs such as "!" need
        // no key code of their own.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, window, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }

    // An item without a text property also reads as empty, so a comparison with an empty string
    // does not prove that the property exists.
    QString Text(const char* name) { return Find(name)->property("text").toString(); }
    bool Enabled(const char* name) { return Find(name)->isEnabled(); }

    std::unique_ptr<AdminCredentialsViewModel> model;
    std::vector<Sent> sent;
    std::vector<std::optional<QString>> answers;
    // Null lets sendings answer at once. The callback looks at it on each call, so it can be set
    // after Open but must be set before Submit.
    std::unique_ptr<Tarnivex::Core::AsyncLatch> hold;
};

// The box is ticked, cleared and ticked again, which shows that Submit follows its state and does
// not just unlock once.
TEST_F(AdminCredentialsWindowTest, SendIsEnabledExactlyWhileTheComputerIsConfirmed)
{
    QQuickWindow* window = Open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 460);
    EXPECT_EQ(window->title(), u"Administrator credentials");
    EXPECT_EQ(Text("Target"), u"POSTE-42 · marie · address 203.0.113.7");
    EXPECT_FALSE(Find("TargetWarning")->isVisible());
    EXPECT_FALSE(Find("Status")->isVisible());
    EXPECT_FALSE(Enabled("Submit"));
    Click("Verified");
    EXPECT_TRUE(WaitUntil([&] { return Enabled("Submit"); }));
    Click("Verified");
    EXPECT_TRUE(WaitUntil([&] { return !Enabled("Submit"); }));
    Click("Verified");
    EXPECT_TRUE(WaitUntil([&] { return Enabled("Submit"); }));

    Click("Cancel");
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(sent.empty());
}

// Three attempts on one window: one stopped by the model, one answered with an error, one that
// succeeds. Verified is clicked once and has to hold for all three.
TEST_F(AdminCredentialsWindowTest, TheFieldsAreSentByTheTrimRulesAndThePasswordBoxIsEmptiedAfterEachAttempt)
{
    QQuickWindow* window = Open(u"The program comes from a different address."_qs);
    ASSERT_TRUE(window);
    EXPECT_TRUE(Find("TargetWarning")->isVisible());
    Click("Verified");

    // A user of blanks only counts as none: nothing is sent.
    Type("User", u"   "_qs);
    Type("Password", u"secret"_qs);
    Click("Submit");
    ASSERT_TRUE(WaitUntil([&] { return Find("Status")->isVisible(); }));
    EXPECT_EQ(Text("Status"), u"Enter the administrator user and password.");
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(Enabled("Submit"));

    // A dot among blanks is the dot; the password keeps its blanks. A failure keeps the window open.
    answers.push_back(u"The customer's support program is not connected: wait for it to reconnect."_qs);
    Type("Domain", u" . "_qs);
    Type("User", u"  Administrateur "_qs);
    Type("Password", u" mot de passe "_qs);
    Click("Submit");
    // The callback has been entered at this point, but its answer may not have reached the window
    // yet; the wait on Status covers that.
    ASSERT_TRUE(WaitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].User, u"Administrateur");
    EXPECT_EQ(sent[0].Domain, std::optional<QString>(u"."_qs));
    EXPECT_EQ(sent[0].Password, u" mot de passe ");
    // Waiting for Status to be visible would not be enough, since it could still show the message
    // of the first attempt.
    ASSERT_TRUE(WaitUntil([&] { return Text("Status").startsWith(u"The customer's support program"); }));
    EXPECT_EQ(Text("Password"), u"");
    EXPECT_TRUE(Enabled("Submit"));
    EXPECT_TRUE(Find("Verified")->property("checked").toBool());
    EXPECT_TRUE(window->isVisible());

    // A domain of blanks is no domain; a sending that went through closes the window.
    Type("Domain", u"   "_qs);
    Type("Password", u"x"_qs);
    // User keeps its text from the failed attempt. answers is empty again, so the callback returns
    // nullopt and the window closes.
    Click("Submit");
    ASSERT_TRUE(WaitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1].Domain, std::nullopt);
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    // Closing only hides the window; its items exist until root is reset, so the box can still be
    // read.
    EXPECT_EQ(Text("Password"), u"");
}

TEST_F(AdminCredentialsWindowTest, WhileASendingIsAwaitedNoSecondOneStarts)
{
    QQuickWindow* window = Open();
    ASSERT_TRUE(window);
    hold = std::make_unique<Tarnivex::Core::AsyncLatch>();
    answers.push_back(u"Refused."_qs);
    Click("Verified");
    Type("User", u"admin"_qs);
    Type("Password", u"one"_qs);
    Click("Submit");
    ASSERT_TRUE(WaitUntil([&] { return sent.size() == 1; }));
    EXPECT_FALSE(Enabled("Submit"));
    // Submit is disabled, so send is called directly to reach the model's own guard. Without that
    // guard, sent would grow to two entries.
    model->send(u"two"_qs);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(Text("Password"), u"one") << "emptied once the attempt is over";

    hold->Set();
    ASSERT_TRUE(WaitUntil([&] { return Text("Status") == u"Refused."; }));
    EXPECT_EQ(Text("Password"), u"");
    EXPECT_TRUE(Enabled("Submit"));
}

TEST_F(AdminCredentialsWindowTest, TheWindowOfARequestSealsForTheCustomersComputerThroughThePanel)
{
    Kestova::Testing::DoubleServices services;
    services.SignIn();
    // No hub is configured here, so the record is handed to the panel through Apply and also
    // stored in the double, whose routes need it.
    Tarnivex::Workspace::SupportPanelServices s;
    s.Api = services.api;
    Tarnivex::Workspace::SupportPanelViewModel panel(std::move(s));
    const QUuid id = QUuid::createUuid();
    QJsonObject record = Kestova::Testing::Workspace::Connected(
        Kestova::Testing::Workspace::WaitingRequest(id, services.server.Now()), u"granted"_qs);
    services.server.State().SupportRequests.append(record);
    panel.Apply(*Tarnivex::Contracts::AppJsonContext::Read<Tarnivex::Contracts::SupportRequestDto>(
                    QJsonDocument(record).toJson(QJsonDocument::Compact)),
                true);
    ASSERT_TRUE(panel.Find(id));
    std::vector<QUuid> closedScreens;
    auto closing = panel.ScreenViewClosed.Subscribe([&](const QUuid& r) { closedScreens.push_back(r); });
    // The panel seals for this key; without a published one, nothing would be sent.
    Tarnivex::ServerDouble::PublishElevationKey(services.server, id);

    // The true asks for permanent access and comes back below as the mode of the elevation
    // request.
    QQuickWindow* window =
        Show(std::unique_ptr<AdminCredentialsViewModel>(panel.CreateAdminCredentials(panel.Find(id), true)));
    ASSERT_TRUE(window);
    EXPECT_EQ(Text("Target"), u"POSTE-42 · marie · address 203.0.113.7");
    Click("Verified");
    Type("Domain", u"ACME"_qs);
    Type("User", u"support-admin"_qs);
    Type("Password", u"S3cr3t !"_qs);
    Click("Submit");
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    const auto opened = services.server.State().ElevationSecrets.value(id);
    EXPECT_EQ(opened.User, u"support-admin");
    EXPECT_EQ(opened.Domain, u"ACME");
    EXPECT_EQ(opened.Password, u"S3cr3t !");
    EXPECT_EQ(services.server.State().ElevationRequests.last().second.value(u"mode").toString(),
              u"permanent");
    EXPECT_EQ(closedScreens, std::vector<QUuid>{id});
    // panel is local and is gone before TearDown runs, so the window is destroyed here, ahead of
    // the panel it works through.
    root.reset();
    panel.Dispose();
}

} // namespace
