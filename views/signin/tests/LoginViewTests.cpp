// The sign-in view in a real window, bound to a real page model on the loopback server double.
#include "LoginTestHost.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "WaitUntil.h"

#include "localization/ConsoleTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/signin/LoginQrImage.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <optional>

Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Contracts::AppearanceOptions;
using Tarnivex::Contracts::ThemeBrightness;
using Tarnivex::Contracts::ThemeFamily;
using namespace Tarnivex::Server;
using namespace Kestova::Testing;

namespace {

const char* const Panels[] = {"credentialsPanel",  "twoFactorCodePanel", "recoveryCodePanel",
                              "emailLinkPanel",    "securityKeyPanel",   "twoFactorSetupPanel",
                              "recoveryCodesPanel"};

// Lets the windows finish what the test's last step set off: posted work (the view's deferred focus, queued
// theme changes) and the layout and polish it schedules.
void Settle()
{
    DrainEvents();
    for (QWindow* shown : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(shown); quick && quick->isVisible())
            EXPECT_TRUE(WaitUntil([quick] { return !QQuickTest::qIsPolishScheduled(quick); }));
    DrainEvents();
}

// The page's artwork is drawn off the UI thread: a picture compared by its pixels waits for every image of
// the window to finish loading.
void WaitForImages(QQuickWindow& window)
{
    const auto loading = [&window] {
        for (const QObject* item : window.contentItem()->findChildren<QObject*>())
            if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return !loading(); })) << "an image of the window is still loading";
    Settle();
}

// The window once its look has settled: the queued work of a theme's change done (it reaches the artwork's
// source after the palette), no image loading, and the same colour at `at` in two pictures in a row.
QImage SettledPicture(QQuickWindow& window, QPoint at)
{
    QImage picture;
    QImage again;
    EXPECT_TRUE(WaitUntil([&] {
        WaitForImages(window);
        picture = window.grabWindow();
        WaitForImages(window);
        again = window.grabWindow();
        const qreal ratio = again.devicePixelRatio();
        return again.pixelColor(at * ratio) == picture.pixelColor(at * ratio);
    }));
    return again;
}

void Apply(ThemeFamily family, ThemeBrightness brightness)
{
    Tarnivex::Themes::ThemeManager::Current().Change(AppearanceOptions(family, brightness));
    Settle();
}

QString Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// An enrolment answer with a QR picture as a server may send it: a code of 25 modules with its three finder
// patterns and a quiet zone of 4, enlarged to 100 pixels with smoothing, so that the module edges are grey
// and the modules are not a whole number of pixels wide.
QByteArray SetupAnswer()
{
    constexpr int Code = 25;
    constexpr int Quiet = 4;
    const auto finder = [](int x, int y) {
        for (const auto& [fx, fy] : {std::pair{0, 0}, {Code - 7, 0}, {0, Code - 7}})
            if (x >= fx && x < fx + 7 && y >= fy && y < fy + 7) {
                const int ring = std::min({x - fx, y - fy, fx + 6 - x, fy + 6 - y});
                return std::optional<bool>(ring != 1);
            }
        return std::optional<bool>();
    };
    QImage modules(Code + 2 * Quiet, Code + 2 * Quiet, QImage::Format_RGB32);
    modules.fill(Qt::white);
    for (int y = 0; y < Code; ++y)
        for (int x = 0; x < Code; ++x) {
            const bool separator = (x == 7 || y == 7 || x == Code - 8) && !finder(x, y);
            const bool dark = finder(x, y).value_or(!separator && (x * 7 + y * 13) % 5 == 0);
            if (dark)
                modules.setPixel(x + Quiet, y + Quiet, qRgb(0, 0, 0));
        }
    const QImage picture = modules.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return R"({"sharedKey":"JBSWY3DPEHPK3PXP","authenticatorUri":"otpauth://totp/x","qrCodePng":")" +
           Png(picture).toLatin1() + R"("})";
}

TEST(LoginQrPicture, ReducesToOnePixelPerModule)
{
    // A code of 21 modules: the three finder patterns and a diagonal, in a quiet zone of 2.
    QImage modules(25, 25, QImage::Format_RGB32);
    modules.fill(Qt::white);
    for (const auto& [fx, fy] : {std::pair{2, 2}, {16, 2}, {2, 16}})
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                if (std::min({x, y, 6 - x, 6 - y}) != 1)
                    modules.setPixel(fx + x, fy + y, qRgb(0, 0, 0));
    for (int i = 9; i < 16; ++i)
        modules.setPixel(i, i, qRgb(0, 0, 0));
    struct Case {
        const char* name;
        QImage picture;
    };
    const Case cases[] = {
        {"one pixel per module", modules},
        {"enlarged 4 times", modules.scaled(100, 100)},
        {"enlarged 4.4 times and smoothed",
         modules.scaled(110, 110, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tarnivex::SignIn::LoginQrImage::ModuleGrid(c.picture).convertToFormat(QImage::Format_RGB32),
                  modules);
    }
    // No code in it: the picture as it is.
    QImage blank(40, 40, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(Tarnivex::SignIn::LoginQrImage::ModuleGrid(blank), blank);
}

TEST(LoginQrPicture, APictureLargerThanAnyCodeNeedsIsRefusedBeforeItIsDecoded)
{
    QImage huge(4000, 4000, QImage::Format_Mono);
    huge.fill(1);
    EXPECT_TRUE(LoginViewModel::LoadQrCode(Png(huge)).isNull());
    QImage fits(2000, 2000, QImage::Format_Mono);
    fits.fill(1);
    EXPECT_EQ(LoginViewModel::LoadQrCode(Png(fits)).size(), QSize(2000, 2000));
}

class LoginViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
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
        pages.push_back(services.Page(std::move(email)));
        return pages.back().get();
    }

    void Show(LoginViewModel* model)
    {
        view->setProperty("vm", QVariant::fromValue(model));
        Settle();
    }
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
    void Save(const QString& name)
    {
        const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        window->grabWindow().save(QDir(folder).filePath(name + u".png"_qs));
    }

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
    struct Step {
        const char* panel;
        const char* box;
        std::function<void()> reach;
    };
    const Step steps[] = {
        {"credentialsPanel", "PasswordBox", [] {}},
        {"twoFactorCodePanel", "TwoFactorCodeBox", [&] { page->UseAuthenticator(); }},
        {"recoveryCodePanel", "RecoveryCodeBox", [&] { page->UseRecoveryCode(); }},
        {"securityKeyPanel", "SecurityKeyPinBox", [&] { Await(page->UseSecurityKeyInsteadAsync()); }},
        {"emailLinkPanel", nullptr,
         [&] {
             page->Fields()->SetEmail(QString()); // stays on the step with a message, no request
             Await(page->UseEmailLinkAsync());
             page->Fields()->SetEmail(u"claire@kestova.test"_qs);
         }},
        {"twoFactorSetupPanel", "SetupCodeBox",
         [&] {
             page->BackToCredentials();
             page->Fields()->SetPassword(u"kestova-demo"_qs);
             services.server.AnswerNext(u"/api/app/v1/auth/two-factor/setup"_qs, 200, "application/json",
                                        SetupAnswer());
             EXPECT_FALSE(Shown("qrFrame"));
             Await(page->SubmitAsync());
         }},
        {"recoveryCodesPanel", nullptr,
         [&] {
             page->Fields()->SetSetupCode(u"123456"_qs);
             Await(page->SubmitAsync());
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.panel);
        step.reach();
        Settle();
        if (page->Steps()->Is(LoginStep::TwoFactorSetup)) {
            EXPECT_TRUE(Find("qrFrame")->isVisible());
            // Square, larger than the picture sent, a whole number of pixels per module of the 33.
            auto* qr = Find("qrImage");
            EXPECT_EQ(qr->property("moduleCount").toInt(), 33);
            EXPECT_EQ(qr->width(), qr->height());
            EXPECT_GE(qr->width(), 180);
            EXPECT_EQ(static_cast<int>(qr->width()) % 33, 0);
            const QImage shot = window->grabWindow();
            const QRect area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height())).toRect();
            // No smoothing: black and white only, no grey at the module edges.
            int grey = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    grey += qGray(shot.pixel(x, y)) > 40 && qGray(shot.pixel(x, y)) < 215;
            EXPECT_EQ(grey, 0);
            // Every module is drawn equally wide: along rows through the code, the runs of one colour are
            // whole multiples of the module, the first and last runs holding the quiet zone.
            const int module = static_cast<int>(qr->width()) / 33;
            for (int row : {5, 13, 20, 27}) {
                const int y = area.top() + row * module + module / 2;
                std::vector<int> runs;
                bool dark = false;
                for (int x = area.left(); x <= area.right(); ++x) {
                    const bool isDark = qGray(shot.pixel(x, y)) < 128;
                    if (runs.empty() || isDark != dark)
                        runs.push_back(0);
                    dark = isDark;
                    ++runs.back();
                }
                ASSERT_GT(runs.size(), 4u);
                for (int run : std::vector<int>(runs.begin() + 1, runs.end() - 1))
                    EXPECT_EQ(run % module, 0) << "row " << row << ", run " << run << ", module " << module;
            }
        }
        EXPECT_EQ(VisiblePanels(), std::vector<std::string>{step.panel});
        if (step.box) {
            ASSERT_NE(Focused(), nullptr);
            EXPECT_EQ(Focused()->objectName(), QString::fromLatin1(step.box));
        }
        const bool codeStep = page->Steps()->IsCodeStep();
        if (step.box && Focused() && Focused()->property("placeholderText").toString() == u"123 456"_qs &&
            Focused()->property("length").toInt() == 0) {
            // An empty code box: the caret stands in the middle of the watermark, where the digits go, and
            // moves by less than a digit at the first key.
            auto* box = Focused();
            auto* watermark = Find((step.box + std::string("Watermark")).c_str());
            ASSERT_NE(watermark, nullptr);
            const qreal empty = box->property("cursorRectangle").toRectF().x();
            EXPECT_NEAR(empty, watermark->x() + watermark->width() / 2, 2);
            const qreal digit = watermark->property("contentWidth").toReal() / 7;
            QTest::keyClick(window, '1');
            EXPECT_LT(std::abs(box->property("cursorRectangle").toRectF().x() - empty), digit);
            QTest::keyClick(window, Qt::Key_Backspace);
        }
        EXPECT_EQ(Find("backButton")->isVisible(), codeStep);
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
    page->Fields()->SetPassword(u"secret"_qs);
    Show(page);
    auto* password = Find<QQuickItem>("PasswordBox");
    ASSERT_EQ(Focused(), password);
    EXPECT_EQ(password->property("selectedText").toString(), u"secret"_qs);
    EXPECT_EQ(password->property("displayText").toString(), QString(6, QChar(0x25CF)));
    // Typing replaces the selection and reaches the model; the model's clearing empties the box again.
    QTest::keyClick(window, 'x');
    EXPECT_EQ(page->Fields()->Password(), u"x"_qs);
    page->BackToCredentials();
    Settle();
    EXPECT_TRUE(password->property("text").toString().isEmpty());
    // A box of a hidden panel: the focus stays.
    Q_EMIT page->focusRequested(LoginField::SetupCode);
    Settle();
    EXPECT_EQ(Focused(), password);

    // Another model: the first one's requests no longer reach the view.
    auto* other = Page();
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
    EXPECT_EQ(page->Fields()->Password(), u"kestova-demo"_qs);

    services.server.MisbehaveNext(u"/api/app/v1/auth/sign-in-method"_qs,
                                  Tarnivex::ServerDouble::Fault::Stall);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return services.server.Requests().size() == 1; }));
    EXPECT_FALSE(page->SubmitCommand()->CanExecute());
    EXPECT_TRUE(Find("busyBar")->isVisible());
    QTest::keyClick(window, Qt::Key_Return);
    Settle();
    EXPECT_EQ(services.server.Requests().size(), 1);
    EXPECT_FALSE(Find("submitButton")->isEnabled());
}

TEST_F(LoginViewTest, TheBusyBarKeepsMovingWhileTheUiThreadIsHeld)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    page->Fields()->SetPassword(u"kestova-demo"_qs);
    Show(page);
    services.server.MisbehaveNext(u"/api/app/v1/auth/sign-in-method"_qs,
                                  Tarnivex::ServerDouble::Fault::Stall);
    page->SubmitCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return Shown("busyBar"); }));
    Settle();

    // Once the moving bar is on screen, the UI thread is held, as building the home page holds it after
    // the first sign-in: the frames the render thread draws meanwhile are the moving runner's.
    auto frames = std::make_shared<QSemaphore>();
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [frames] { frames->release(); }, Qt::DirectConnection);
    ASSERT_TRUE(WaitUntil([&] { return frames->available() >= 3; })) << "the bar was never drawn moving";
    frames->acquire(frames->available());
    EXPECT_TRUE(frames->tryAcquire(3, 30000)) << "nothing moved while the UI thread was held";
    QObject::disconnect(connection);
}

TEST_F(LoginViewTest, NothingAboutToBeClickedMovesWhenTheErrorLineOrTheBusyBarAppears)
{
    struct Case {
        const char* name;
        const char* appears;
        bool stall;
    };
    for (const Case& c :
         {Case{"wrong password", "errorBanner", false}, Case{"request under way", "busyBar", true}}) {
        SCOPED_TRACE(c.name);
        auto* page = Page(u"claire@kestova.test"_qs);
        page->Fields()->SetPassword(u"not-the-password"_qs);
        Show(page);
        ASSERT_FALSE(Shown(c.appears));
        const std::vector<QQuickItem*> items{Find("EmailBox"), Find("PasswordBox"), Find("submitButton")};
        std::vector<qreal> before;
        for (QQuickItem* item : items)
            before.push_back(item->mapToScene(QPointF(0, 0)).y());
        if (c.stall)
            services.server.MisbehaveNext(u"/api/app/v1/auth/sign-in-method"_qs,
                                          Tarnivex::ServerDouble::Fault::Stall);
        page->SubmitCommand()->execute();
        ASSERT_TRUE(WaitUntil([&] { return Shown(c.appears); }));
        Settle();
        Save(u"appears-"_qs + QString::fromLatin1(c.appears));
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->mapToScene(QPointF(0, 0)).y(), before[i])
                << items[i]->objectName().toStdString();
    }
}

TEST_F(LoginViewTest, EnterAndSpaceActivateAFocusedLinkOrButtonInsteadOfSubmitting)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    Show(page);
    struct Control {
        const char* name;
        LoginStep after;
    };
    for (const Control control : {Control{"alternativeFactorLink", LoginStep::TwoFactorCode},
                                  Control{"backButton", LoginStep::Credentials}}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(control.name) + " " + std::to_string(key));
            page->UseRecoveryCode();
            Settle();
            auto* focused = Find(control.name);
            ASSERT_TRUE(focused && focused->isVisible());
            focused->forceActiveFocus(Qt::TabFocusReason);
            Settle();
            const auto requests = services.server.Requests().size();
            QTest::keyClick(window, key);
            Settle();
            EXPECT_EQ(page->Steps()->Current(), control.after);
            EXPECT_EQ(services.server.Requests().size(), requests);
        }
    }
}

TEST_F(LoginViewTest, AModelGivenAtCreationFocusesItsFirstEmptyField)
{
    // As the main window's page template makes the view: the model is there before the view is complete.
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tarnivex.SignIn
import Tarnivex.Themes
StyledWindow {
    id: shown
    required property LoginViewModel model
    width: 1200; height: 760; visible: true
    Loader { anchors.fill: parent; sourceComponent: page }
    Component { id: page; LoginView { vm: shown.model } }
})",
                      QUrl(u"created.qml"_qs));
    for (const auto& [email, box] :
         {std::pair{QString(), "EmailBox"}, {u"claire@kestova.test"_qs, "PasswordBox"}}) {
        SCOPED_TRACE(box);
        auto* page = Page(email);
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{"model", QVariant::fromValue(page)}}));
        ASSERT_NE(created, nullptr) << component.errorString().toStdString();
        auto* shown = qobject_cast<QQuickWindow*>(created.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        EXPECT_TRUE(WaitUntil([&] {
            return shown->activeFocusItem() && shown->activeFocusItem()->objectName() == QLatin1String(box);
        }));
    }
}

TEST_F(LoginViewTest, TabShowsAFocusRingThatAClickDoesNot)
{
    auto* page = Page(u"claire@kestova.test"_qs);
    page->Fields()->SetPassword(u"secret"_qs);
    Show(page);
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
    const QPoint heroAt = hero->mapToScene(QPointF(hero->width() - 6, 6)).toPoint();
    const QPoint formAt = form->mapToScene(QPointF(form->width() / 2, -12)).toPoint();
    Apply(ThemeFamily::Kestova, ThemeBrightness::Light);
    const QImage light = SettledPicture(*window, heroAt);
    Apply(ThemeFamily::Kestova, ThemeBrightness::Dark);
    const QImage dark = SettledPicture(*window, heroAt);
    const qreal ratio = light.devicePixelRatio();
    const QColor heroLight = light.pixelColor(heroAt * ratio);
    const QColor heroDark = dark.pixelColor(heroAt * ratio);
    EXPECT_EQ(heroLight, heroDark);
    EXPECT_LT(heroLight.lightness(), 110) << heroLight.name().toStdString();
    // The form column follows the chosen theme.
    EXPECT_GT(light.pixelColor(formAt * ratio).lightness(), 180);
    EXPECT_LT(dark.pixelColor(formAt * ratio).lightness(), 110);
}

} // namespace
