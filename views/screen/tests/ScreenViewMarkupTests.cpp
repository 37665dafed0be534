// What the server and the remote computer write is shown as it was written: a server's refusal, a
// computer's inventory answer and a title holding markup appear literally in the real view under Xvfb, and
// nothing they point at is fetched (a listener of the test's own counts the requests; a rich text of the
// test's own, laid out after them in the same window, proves the engine would have fetched).
#include "ScreenViewFixture.h"

#include "WaitUntil.h"

#include "views/screen/ComputerInfoWindow.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"

#include <QJsonDocument>
#include <QQmlComponent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ComputerInfoAnswer;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

// Every request line that reaches it; each is answered 404 and closed.
class RequestListener {
public:
    RequestListener()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_[socket] += socket->readAll();
                    const qsizetype end = buffer_[socket].indexOf("\r\n");
                    if (end < 0)
                        return;
                    requests_.append(QString::fromLatin1(buffer_[socket].left(end)));
                    buffer_.remove(socket);
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Address(const char* path) const
    {
        return u"http://127.0.0.1:%1/%2"_qs.arg(server_.serverPort()).arg(QLatin1String(path));
    }
    const QStringList& Requests() const { return requests_; }
    bool Saw(const char* path) const
    {
        const QString line = u" /%1 "_qs.arg(QLatin1String(path));
        return std::any_of(requests_.begin(), requests_.end(),
                           [&](const QString& r) { return r.contains(line); });
    }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
    QStringList requests_;
};

class ScreenViewMarkupTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    template <class T = QQuickItem> static T* Named(QQuickItem* under, const char* name)
    {
        return under->findChild<T*>(QString::fromUtf8(name));
    }
    // A rich text of the test's own whose picture is at `address`: once it is fetched, whatever the
    // engine would have fetched before it is.
    std::unique_ptr<QQuickItem> RichControl(QQuickWindow& window, const QString& address)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nText { textFormat: Text.RichText }", QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item) {
            item->setParentItem(window.contentItem());
            item->setProperty("text", u"<img src='%1' width='4' height='4'>"_qs.arg(address));
        }
        return item;
    }
    static void ExpectPlain(QQuickItem* text, const QString& shown, const char* name)
    {
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */) << name;
        EXPECT_TRUE(text->property("text").toString().contains(shown)) << name;
    }
};

} // namespace

TEST_F(ScreenViewMarkupTest, AServersAndAComputersMarkedUpTextsAreShownLiterallyAndNothingIsFetched)
{
    RequestListener listener;
    StartAgent(QStringLiteral("640x360"));
    const QString picture = u"<img src='%1'>"_qs.arg(listener.Address("remote.png"));
    // The server refuses the screen with a code of its own: the status line and the overlay name it.
    const QString code = picture + u"<b>refus</b>"_qs;
    services->server.State().ScreenRefusal = code;
    services->server.State().ScreenRefusalStatus = 409;
    const QString reason = picture + u"<b>Session verrouillée</b>"_qs;
    auto* view = new ScreenViewerView(engine, Members(u"<font color='red'>Poste</font>"_qs + picture));
    view->SetComputerInfo([reason]() -> QCoro::Task<ComputerInfoAnswer> {
        co_return ComputerInfoAnswer{std::nullopt, reason};
    });
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().IsFailed() && view->Controller().StatusText().contains(code); },
        Limit))
        << view->Controller().StatusText().toStdString();
    QQuickItem* layout = view->Layout();
    ExpectPlain(Named(layout, "StatusText"), code, "StatusText");
    ExpectPlain(Named(layout, "Overlay"), code, "Overlay");
    EXPECT_TRUE(Named(layout, "Overlay")->isVisible());

    // The computer information window with the agent's answer.
    view->showComputerInfo();
    auto* info = view->ComputerInfoShown();
    ASSERT_TRUE(info);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info->Window()));
    ASSERT_TRUE(WaitUntil([&] { return info->Status() == reason; }, Limit)) << info->Status().toStdString();
    ExpectPlain(info->Window()->findChild<QQuickItem*>(u"Status"_qs), reason, "Status");

    // Both windows drawn, then a fetch of the test's own: the agent's picture was never asked for.
    (void)window.grabWindow();
    (void)info->Window()->grabWindow();
    auto control = RichControl(window, listener.Address("control.png"));
    ASSERT_TRUE(WaitUntil([&] { return listener.Saw("control.png"); }, Limit))
        << listener.Requests().join(u'\n').toStdString();
    EXPECT_FALSE(listener.Saw("remote.png")) << listener.Requests().join(u'\n').toStdString();

    control.reset();
    info->Window()->close();
    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

// A status line too long for the toolbar is cut with an ellipsis; the pointer resting on it shows the whole
// text in the theme's tool tip, under the line, and the tip follows the line's later texts while it shows.
TEST_F(ScreenViewMarkupTest, ACutStatusLineShowsItsWholeTextInItsToolTip)
{
    StartAgent(QStringLiteral("640x360"));
    const QString code = u"refus_"_qs + QString(120, u'x');
    services->server.State().ScreenRefusal = code;
    services->server.State().ScreenRefusalStatus = 409;
    auto* view = new ScreenViewerView(engine, Members(u"Poste"_qs));
    ScreenViewerWindow window(view);
    window.resize(900, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().IsFailed() && view->Controller().StatusText().contains(code); },
        Limit))
        << view->Controller().StatusText().toStdString();
    QQuickItem* status = Named(view->Layout(), "StatusText");
    ASSERT_TRUE(status);
    ASSERT_TRUE(WaitUntil([&] { return status->property("truncated").toBool(); }, Limit));
    QObject* tip = nullptr;
    for (QObject* child : status->findChildren<QObject*>())
        if (child->inherits("QQuickToolTip"))
            tip = child;
    ASSERT_TRUE(tip);

    QTest::mouseMove(&window,
                     status->mapToScene(QPointF(status->width() / 2, status->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return tip->property("opened").toBool(); }, Limit));
    EXPECT_TRUE(tip->property("text").toString().contains(code));
    auto* tipText = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(tipText);
    EXPECT_FALSE(tipText->property("truncated").toBool());
    EXPECT_LE(tipText->property("contentHeight").toReal(), tipText->height() + 0.5);
    auto* tipFrame = tip->property("background").value<QQuickItem*>();
    ASSERT_TRUE(tipFrame);
    EXPECT_GE(tipFrame->mapToScene(QPointF(0, 0)).y(), status->mapToScene(QPointF(0, status->height())).y());

    const QString notice = u"notice_"_qs + QString(120, u'y');
    view->ShowNotice(notice);
    ASSERT_TRUE(WaitUntil([&] { return tip->property("text").toString().contains(notice); }, Limit))
        << tip->property("text").toString().toStdString();
    EXPECT_TRUE(tip->property("opened").toBool());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}
