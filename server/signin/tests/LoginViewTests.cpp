// The sign-in view in a real window, bound to a real page model on the loopback server double.
#include "LoginTestHost.h"

#include "AwaitTask.h"

#include "localization/ConsoleTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Statically linked QML plugins can be dropped by the linker unless something refers to them;
// these macros do, so the imports in the test's QML resolve.
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Contracts::AppearanceOptions;
using Tarnivex::Contracts::ThemeBrightness;
using Tarnivex::Contracts::ThemeFamily;
using namespace Tarnivex::Server;
using namespace Kestova::Testing;

namespace {

// Object names, looked up by VisiblePanels in this order. A panel missing here could stay visible
// beside another without the step test noticing.
const char* const Panels[] = {"credentialsPanel",  "twoFactorCodePanel", "recoveryCodePanel",
                              "emailLinkPanel",    "securityKeyPanel",   "twoFactorSetupPanel",
                              "recoveryCodesPanel"};

// Gives bindings, queued calls and focus changes about 30 ms (6 rounds of 5 ms) to take effect. It
// waits for no condition, so slower work needs LoginServices::Until or WaitForImages.
void Settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

// The page's artwork is drawn off the UI thread: a picture compared by its pixels waits for every image of
// the window to finish loading.
void WaitForImages(QQuickWindow& window)
{
    // Matching the class by name avoids Qt's private headers. The tree is searched anew at each
    // call, so items created during the wait are counted too.
    const auto loading = [&window] {
        for (const QObject* item : window.contentItem()->findChildren<QObject*>())
            if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2)
                return true;
        return false;
    };
    QDeadlineTimer deadline(20000);
    while (loading() && !deadline.hasExpired())
        QTest::qWait(10);
    // Running out of the 20 seconds is reported but does not stop the test, so the caller still
    // gets its picture.
    EXPECT_FALSE(loading()) << "an image of the window is still loading";
    Settle();
}

// The window once its look has settled: no image loading and the same colour at `at` in two pictures taken
// 300 ms apart (a theme's change reaches the artwork's source a moment after the palette's).
QImage SettledPicture(QQuickWindow& window, QPoint at)
{
    QDeadlineTimer deadline(20000);
    QImage picture;
    for (;;) {
        WaitForImages(window);
        picture = window.grabWindow();
        QTest::qWait(300);
        WaitForImages(window);
        QImage again = window.grabWindow();
        // Positions are in logical pixels and pictures in device pixels: at a ratio of 2 the point
        // (100, 6) is read at (200, 12). When the deadline has passed, the latest picture is
        // returned without a failure, leaving the verdict to the caller's colour checks.
        const qreal ratio = again.devicePixelRatio();
        if (again.pixelColor(at * ratio) == picture.pixelColor(at * ratio) || deadline.hasExpired())
            return again;
        picture = again;
    }
}

// The theme manager is shared by the whole process, so a theme set by one test lasts into the
// next; SetUp therefore goes back to light each time.
void Apply(ThemeFamily family, ThemeBrightness brightness)
{
    Tarnivex::Themes::ThemeManager::Current().Change(AppearanceOptions(family, brightness));
    Settle();
}

// An enrolment answer with a real PNG picture (the double's own is a PNG signature alone).
QByteArray SetupAnswer()
{
    // A dark pixel falls wherever x and y leave the same remainder by 5, so row 14 is dark at 4,
    // 9, 14, 19 and 24. The solid 7 by 7 corner breaks this regularity only in the top rows.
    QImage image(29, 29, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if ((x * 7 + y * 13) % 5 == 0 || (x < 7 && y < 7))
                image.setPixel(x, y, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return R"({"sharedKey":"JBSWY3DPEHPK3PXP","authenticatorUri":"otpauth://totp/x","qrCodePng":")" +
           png.toBase64() + R"("})";
}

// Each test gets its own window, engine and server double, while localization and themes are
// started once per process. Page makes a model that the fixture owns, and Show binds it to the
// view, after which items are found by object name.
class LoginViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Focus, exposure and grabbed pictures need a real window. GoogleTest still runs TearDown
        // after a skip, hence the null check there.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        // A static local runs its initializer once, at the first test that is not skipped, so the
        // manager is not started again for each test.
        static const bool started = [] {
            Tarnivex::Localization::ConsoleTexts::Register();
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(app, AppearanceOptions::Default());
            return true;
        }();
        (void)started;
        engine.addImportPath(u"qrc:/"_qs);
        Tarnivex::Themes::ThemeEngine::Install(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Tarnivex.SignIn
import Tarnivex.Themes
StyledWindow {
    width: 1200; height: 760; visible: true
    property alias view: page
    LoginView { id: page; anchors.fill: parent }
})",
                          QUrl(u"test.qml"_qs));
        root.reset(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
        view = root->property("view").value<QQuickItem*>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    }

    // As the shell does, the view lets go of its page before the page goes: the pages outlive the window.
    void TearDown() override
    {
        if (view)
            view->setProperty("vm", QVariant());
        root.reset();
    }
    LoginViewModel* Page(QString email = {})
    {
        // The vector may reallocate as pages are added, but it moves only the owning pointers, so
        // addresses handed out earlier stay valid.
        pages.push_back(services.Page(std::move(email)));
        return pages.back().get();
    }

    void Show(LoginViewModel* model)
    {
        view->setProperty("vm", QVariant::fromValue(model));
        Settle();
    }
    // Searches the whole object tree and gives null for a name that is absent or of another type;
    // use Shown where absence is a valid outcome.
    template <typename T = QQuickItem> T* Find(const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    // An item that is not there (the panel of another step) is not shown either.
    bool Shown(const char* name)
    {
        auto* item = Find(name);
        return item && item->isVisible();
    }
    std::vector<std::string> VisiblePanels()
    {
        std::vector<std::string> shown;
        for (const char* name : Panels)
            if (Shown(name))
                shown.push_back(name);
        return shown;
    }
    QQuickItem* Focused() { return window->activeFocusItem(); }
    // Writes a picture only when the environment names a folder, so ordinary runs leave no files.
    void Save(const QString& name)
    {
        const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        window->grabWindow().save(QDir(folder).filePath(name + u".png"_qs));
    }

    // Members are destroyed in reverse order: the root before its engine, the engine before the
    // pages, and the pages before the services they came from.
    LoginServices services{std::make_shared<FakeFido2Library>(std::vector<FakeKey>{FakeKey{}})};
    std::vector<std::unique_ptr<LoginViewModel>> pages;
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QQuickItem* view = nullptr;
};

TEST_F(LoginViewTest, EachStepShowsExactlyItsPanelAndTakesTheFocus)
{
    services.Tech(u"claire@kestova.test"_qs).SetupRequired = true;
    auto* page = Page(u"claire@kestova.test"_qs);
    Show(page);
    // A null box means that the step's focus is not checked.
    struct Step {
        const char* panel;
        const char* box;
        std::function<void()> reach;
    };
    // The steps form one path: each reach starts from the state the previous one left, so they
    // cannot be reordered freely.
    const Step steps[] = {
        {"credentialsPanel", "PasswordBox", [] {}},
        {"twoFactorCodePanel", "TwoFactorCodeBox", [&] { page->UseAuthenticator(); }},
        {"recoveryCodePanel", "RecoveryCodeBox", [&] { page->UseRecoveryCode(); }},
        {"securityKeyPanel", "SecurityKeyPinBox", [&] { Await(page->UseSecurityKeyInsteadAsync()); }},
        {"emailLinkPanel", nullptr,
         [&] {
             page->SetEmail(QString()); // stays on the step with a message, no request
             Await(page->UseEmailLinkAsync());
             page->SetEmail(u"claire@kestova.test"_qs);
         }},
        {"twoFactorSetupPanel", "SetupCodeBox",
         [&] {
             // The account has SetupRequired, so a correct password leads to enrolment. The answer
             // must be queued before the submit that uses it.
             page->BackToCredentials();
             page->SetPassword(u"kestova-demo"_qs);
             services.server.AnswerNext(u"/api/app/v1/auth/two-factor/setup"_qs, 200, "application/json",
                                        SetupAnswer());
             EXPECT_FALSE(Shown("qrFrame"));
             Await(page->SubmitAsync());
         }},
        {"recoveryCodesPanel", nullptr,
         [&] {
             page->SetSetupCode(u"123456"_qs);
             Await(page->SubmitAsync());
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.panel);
        step.reach();
        Settle();
        if (page->IsTwoFactorSetupStep()) {
            EXPECT_TRUE(Find("qrFrame")->isVisible());
            EXPECT_EQ(Find("qrImage")->width(), 180);
            // Every module is drawn equally wide: the runs of one colour along a row are whole multiples of
            // the shortest.
            auto* qr = Find("qrImage");
            // The picture has 29 modules and the item 180 pixels, about 6.2 each: plain stretching
            // would mix widths of 6 and 7.
            const QImage shot = window->grabWindow();
            const QRect area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height())).toRect();
            // The middle crosses row 14 of the picture, where five single dark modules have four
            // light ones between them. At 6 pixels a module the inner runs are 6, 24, 6 and so on,
            // so the shortest is the module width.
            const int y = area.top() + area.height() / 2;
            std::vector<int> runs;
            bool dark = false;
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool isDark = qGray(shot.pixel(x, y)) < 128;
                // A run starts at the first pixel and at each change of colour; the test for an
                // empty list makes the starting value of dark irrelevant.
                if (runs.empty() || isDark != dark)
                    runs.push_back(0);
                dark = isDark;
                ++runs.back();
            }
            // Guards the trimming of both ends below and the search for a minimum, which needs at
            // least one inner run.
            ASSERT_GT(runs.size(), 4u);
            // The first and last runs hold the light margin around the picture.
            const std::vector<int> inner(runs.begin() + 1, runs.end() - 1);
            const int module = *std::min_element(inner.begin(), inner.end());
            for (int run : inner)
                EXPECT_EQ(run % module, 0) << "run " << run << ", module " << module;
        }
        EXPECT_EQ(VisiblePanels(), std::vector<std::string>{step.panel});
        if (step.box) {
            ASSERT_NE(Focused(), nullptr);
            EXPECT_EQ(Focused()->objectName(), QString::fromLatin1(step.box));
        }
        const bool codeStep = page->IsCodeStep();
        if (step.box && Focused() && Focused()->property("placeholderText").toString() == u"123 456"_qs &&
            Focused()->property("length").toInt() == 0) {
            // An empty code box: the caret stands at the start, before its watermark, not in its middle.
            EXPECT_LE(Focused()->property("cursorRectangle").toRectF().x(),
                      Focused()->property("leftPadding").toReal() + 1);
        }
        EXPECT_EQ(Find("backButton")->isVisible(), codeStep);
        // Each pair holds a brightness and its file tag, giving pictures such as
        // credentialsPanel-light and credentialsPanel-dark.
        for (const auto& [family, tag] :
             {std::pair{ThemeBrightness::Light, "light"}, {ThemeBrightness::Dark, "dark"}}) {
            Apply(ThemeFamily::Kestova, family);
            Save(QString::fromLatin1(step.panel) + u'-' + QString::fromLatin1(tag));
        }
        Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    }
    // The e-mail step without a running wait hides the code box; the recovery codes are shown one per line.
    EXPECT_EQ(Find("recoveryCodesBox")->property("text").toString(), u"rc-1111-2222\nrc-3333-4444"_qs);
}

TEST_F(LoginViewTest, TheFocusSelectsTheWholeTextAndIgnoresHiddenBoxes)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    page->SetPassword(u"secret"_qs);
    Show(page);
    auto* password = Find<QQuickItem>("PasswordBox");
    ASSERT_EQ(Focused(), password);
    EXPECT_EQ(password->property("selectedText").toString(), u"secret"_qs);
    EXPECT_EQ(password->property("displayText").toString(), QString(6, QChar(0x25CF)));
    // Typing replaces the selection and reaches the model; the model's clearing empties the box again.
    QTest::keyClick(window, 'x');
    EXPECT_EQ(page->Password(), u"x"_qs);
    page->BackToCredentials();
    Settle();
    EXPECT_TRUE(password->property("text").toString().isEmpty());
    // A box of a hidden panel: the focus stays.
    Q_EMIT page->focusRequested(static_cast<int>(LoginField::SetupCode));
    Settle();
    EXPECT_EQ(Focused(), password);

    // Another model: the first one's requests no longer reach the view.
    auto* other = Page();
    // A model without an e-mail address puts the focus in the e-mail box. The first model then
    // changes step, and neither focus nor panel may follow.
    Show(other);
    EXPECT_EQ(Focused()->objectName(), u"EmailBox"_qs);
    page->UseRecoveryCode();
    Settle();
    EXPECT_EQ(Focused()->objectName(), u"EmailBox"_qs);
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"credentialsPanel"});
}

TEST_F(LoginViewTest, EnterSubmitsOnlyWhileTheCommandCanRun)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    Show(page);
    // Typing goes through the box into the model.
    for (const char c : std::string("kestova-demo"))
        QTest::keyClick(window, c);
    EXPECT_EQ(page->Password(), u"kestova-demo"_qs);

    // A stalled answer keeps the first submit running, so the busy state can be examined while the
    // second Enter is pressed.
    services.server.MisbehaveNext(u"/api/app/v1/auth/sign-in-method"_qs,
                                  Tarnivex::ServerDouble::Fault::Stall);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(LoginServices::Until([&] { return services.server.Requests().size() == 1; }));
    EXPECT_FALSE(page->SubmitCommand()->CanExecute());
    EXPECT_TRUE(Find("busyBar")->isVisible());
    QTest::keyClick(window, Qt::Key_Return);
    Settle();
    EXPECT_EQ(services.server.Requests().size(), 1);
    EXPECT_FALSE(Find("submitButton")->isEnabled());
}

TEST_F(LoginViewTest, AnErrorLineOpensBelowTheFieldsWithoutMovingThem)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    page->SetPassword(u"not-the-password"_qs);
    Show(page);
    auto* email = Find("EmailBox");
    const qreal before = email->mapToScene(QPointF(0, 0)).y();
    page->SubmitCommand()->execute();
    ASSERT_TRUE(LoginServices::Until([&] { return page->HasError(); }));
    Settle();
    ASSERT_TRUE(Find("errorBanner")->isVisible());
    EXPECT_EQ(email->mapToScene(QPointF(0, 0)).y(), before);
}

TEST_F(LoginViewTest, TabShowsAFocusRingThatAClickDoesNot)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    page->SetPassword(u"secret"_qs);
    Show(page);
    // The QML engine appends a suffix to the class name of a type written in QML, so only the
    // beginning is compared.
    auto ring = [&](QQuickItem* control) -> QQuickItem* {
        for (QQuickItem* child : control->childItems())
            if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"FocusRing"_qs))
                return child;
        return nullptr;
    };
    auto* submit = Find("submitButton");
    ASSERT_TRUE(ring(submit));
    EXPECT_FALSE(ring(submit)->isVisible());
    submit->forceActiveFocus(Qt::TabFocusReason);
    Settle();
    EXPECT_TRUE(ring(submit)->isVisible());
    Save(u"focus-ring-light"_qs);
    Apply(ThemeFamily::Kestova, ThemeBrightness::Dark);
    Save(u"focus-ring-dark"_qs);
    Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    // Focus leaves the button first, since giving it to an item that already has it would change
    // nothing and the ring from Tab would stay.
    Find("EmailBox")->forceActiveFocus(Qt::MouseFocusReason);
    submit->forceActiveFocus(Qt::MouseFocusReason);
    Settle();
    EXPECT_FALSE(ring(submit)->isVisible());
}

TEST_F(LoginViewTest, TheBrandSideStaysDarkInALightTheme)
{
    auto* page = Page();
    Show(page);
    auto* hero = Find("hero");
    auto* form = Find("form");
    // Points are taken in scene coordinates: 6 pixels inside the hero's top right corner, and 12
    // above the form's top edge at half its width.
    const QPoint heroAt = hero->mapToScene(QPointF(hero->width() - 6, 6)).toPoint();
    const QPoint formAt = form->mapToScene(QPointF(form->width() / 2, -12)).toPoint();
    Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    const QImage light = SettledPicture(*window, heroAt);
    Apply(ThemeFamily::Kestova, ThemeBrightness::Dark);
    const QImage dark = SettledPicture(*window, heroAt);
    const qreal ratio = light.devicePixelRatio();
    const QColor heroLight = light.pixelColor(heroAt * ratio);
    const QColor heroDark = dark.pixelColor(heroAt * ratio);
    // Equality alone would also pass if the side were light in both themes; the lightness limit,
    // on a scale to 255, rules that out.
    EXPECT_EQ(heroLight, heroDark);
    EXPECT_LT(heroLight.lightness(), 110) << heroLight.name().toStdString();
    // The form column follows the chosen theme.
    EXPECT_GT(light.pixelColor(formAt * ratio).lightness(), 180);
    EXPECT_LT(dark.pixelColor(formAt * ratio).lightness(), 110);
}

} // namespace
