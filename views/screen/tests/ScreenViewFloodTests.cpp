// The real view against a remote computer that floods it: layouts far faster than the view rebuilds leave
// one rebuild waiting, the newest, never a queue of them.
#include "ScreenViewFixture.h"

#include "EventLoop.h"
#include "WaitUntil.h"

#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"

#include <QSignalSpy>
#include <QTest>

using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

QByteArray Layout(int screens)
{
    QByteArray list;
    for (int i = 0; i < screens; ++i)
        list += (i ? "," : "") + QStringLiteral(R"({"i":%1,"x":%2,"y":0,"w":640,"h":360,"p":%3})")
                                     .arg(i)
                                     .arg(i * 640)
                                     .arg(i == 0 ? 1 : 0)
                                     .toUtf8();
    return R"({"v":1,"t":"layout","screens":[)" + list + "]}";
}

class ScreenViewFloodTest : public Kestova::Testing::Views::ScreenViewFixture {};

TEST_F(ScreenViewFloodTest, LayoutsFasterThanTheViewRebuildsLeaveOnlyTheNewestWaiting)
{
    StartAgent(QStringLiteral("640x360"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    const QString link = agent->Report(QStringLiteral("screen")).value(u"id").toString();
    ASSERT_FALSE(link.isEmpty());

    // Each layout differs from the one before; the UI thread is held up by the sends themselves (the
    // double's script is spoken synchronously), so every one of them arrives before the view runs again.
    QSignalSpy rebuilt(view, &ScreenViewerView::screensChanged);
    constexpr int Layouts = 300;
    for (int i = 1; i <= Layouts; ++i)
        ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"), Layout(i % 2 ? 1 : 2)));
    // The last one has two screens: the picker lists both and "all screens".
    ASSERT_TRUE(WaitUntil([&] { return view->PickerItems().size() == 3; }, Limit));
    Kestova::Testing::DrainEvents();
    EXPECT_LT(rebuilt.count(), Layouts / 10) << "each layout posted a rebuild of its own";
    EXPECT_EQ(view->PickerItems().size(), 3) << "an older layout came after the newest";

    QCoro::waitFor(view->StopAsync());
}

} // namespace
