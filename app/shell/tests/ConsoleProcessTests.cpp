// The real program under Xvfb, with a window manager: its window class, one instance per user, the
// activation of the running instance by a second start, and a lock file left by a killed instance.
// This test program keeps no connection to the X server of its own (it runs offscreen): it looks at
// the display only through X tools, each with a time limit, so a stalled display fails the test
// instead of hanging it.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using Kestova::Testing::DieWithTest;
using Kestova::Testing::WaitUntil;
using namespace std::chrono_literals;

QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    DieWithTest(process);
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString Property(const QString& window, const QString& name)
{
    return RunTool("xprop", {"-id", window, name});
}

QString ActiveWindow()
{
    const QString line = RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    bool ok = false;
    const qulonglong id = line.section(u'#', 1).trimmed().section(u',', 0, 0).toULongLong(&ok, 16);
    return ok ? QString::number(id) : QString();
}

// The window manager is up once the window it names on the root window exists and names itself: one that
// was killed (an earlier test's, on the same display) leaves the root's property behind, naming a window
// that is gone, and a console started then maps its window before any manager is there.
bool WindowManagerUp()
{
    const auto named = [](const QString& line) { return line.section(u'#', 1).trimmed(); };
    const QString check = named(RunTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}));
    return !check.isEmpty() && named(RunTool("xprop", {"-id", check, "_NET_SUPPORTING_WM_CHECK"})) == check;
}

QStringList ConsoleWindows()
{
    return RunTool("xdotool", {"search", "--onlyvisible", "--class", "kestova-console"})
        .split(u'\n', Qt::SkipEmptyParts);
}

// What a wait for the one console window saw last, for the failure's message: none, or how many, with
// their names, and whether the program still ran.
std::string DescribeWindows(const QStringList& windows, const QProcess& console)
{
    std::string text = windows.isEmpty()
                           ? "no console window"
                           : std::to_string(windows.size()) + " console windows where one was due:";
    for (const QString& window : windows)
        text += " " + window.toStdString() + " \"" +
                RunTool("xdotool", {"getwindowname", window}).toStdString() + "\"";
    if (console.state() == QProcess::NotRunning)
        text += " (the console had ended, exit code " + std::to_string(console.exitCode()) + ")";
    return text;
}

// Waits for exactly one console window; its id, or empty with the reason in `why`.
QString WaitForOneWindow(const QProcess& console, std::string& why)
{
    QStringList seen;
    QString window;
    // The window is taken from the very look that found it: while the window manager reparents it, a
    // window can briefly count as not visible. The limit is generous: on a loaded machine, under the
    // sanitizers, the start alone can take many seconds.
    WaitUntil(
        [&] {
            seen = ConsoleWindows();
            if (seen.size() == 1)
                window = seen.front();
            return seen.size() == 1;
        },
        60s);
    if (window.isEmpty())
        why = DescribeWindows(seen, console);
    return window;
}

// Marks the steps in the log, with the time since the test began: should the display stall, the last
// mark tells where.
void Step(const char* what)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    std::fprintf(stderr, "[%6lld ms] %s\n", static_cast<long long>(clock.elapsed()), what);
}

class ConsoleProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of scripts/with-services.sh";
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("HOME", dir.path() + "/home");
        environment.insert("XDG_DATA_HOME", dir.path() + "/home/.local/share");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("APPIMAGE");
        // The start's steps go to the log, so that a slow start shows where its time went.
        environment.insert("QT_LOGGING_RULES", "kestova.app.start.debug=true");

        Step("window manager");
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setStandardErrorFile(QProcess::nullDevice());
        DieWithTest(windowManager);
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(WaitUntil(WindowManagerUp, 60s)) << "openbox did not start";
    }

    void TearDown() override
    {
        for (QProcess* p : {&other, &console, &windowManager}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString runtime() const { return dir.path() + "/runtime"; }

    void StartConsole(QProcess& process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        DieWithTest(process);
        process.start(KESTOVA_CONSOLE, {});
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QProcess windowManager;
    QProcess console;
    QProcess other;
};

} // namespace

TEST_F(ConsoleProcess, RunsAsOneInstanceThatASecondStartRaises)
{
    Step("first start");
    StartConsole(console);
    std::string why;
    const QString window = WaitForOneWindow(console, why);
    ASSERT_FALSE(window.isEmpty()) << why;
    Step("window shown");

    EXPECT_EQ(Property(window, "WM_CLASS"), R"(WM_CLASS(STRING) = "kestova-console", "kestova-console")");
    EXPECT_TRUE(Property(window, "_NET_WM_NAME").contains("Kestova"))
        << Property(window, "_NET_WM_NAME").toStdString();
    EXPECT_TRUE(QFile::exists(runtime() + "/Local_Tarnivex.App.lock"));
    // The console listens for activation once its services stand.
    ASSERT_TRUE(WaitUntil(
        [&] { return !QDir(runtime()).entryList({"Tarnivex.App.*"}, QDir::System).isEmpty(); }, 15s));

    // A look at what the technician sees, for whoever runs this test by hand.
    if (const QString shotPath = qEnvironmentVariable("KESTOVA_SCREENSHOT"); !shotPath.isEmpty()) {
        WaitUntil([] { return false; }, 1500ms); // lets the first frames render
        RunTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-i", qEnvironmentVariable("DISPLAY"),
                           "-frames:v", "1", shotPath});
        EXPECT_TRUE(QFile::exists(shotPath));
    }

    Step("minimise, another window in front");
    // Minimised, behind another window: a second start brings it back to the front and exits with 0.
    RunTool("xdotool", {"windowminimize", "--sync", window});
    DieWithTest(other);
    other.start("xmessage", {"-name", "other", "another window"});
    ASSERT_TRUE(WaitUntil([&] {
        const QString active = ActiveWindow();
        return !active.isEmpty() && active != "0" && active != window;
    }));

    Step("second start");
    QProcess second;
    StartConsole(second);
    ASSERT_TRUE(second.waitForFinished(60'000)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == window; })) << ActiveWindow().toStdString();
    EXPECT_EQ(ConsoleWindows(), QStringList{window}) << "the second start opened a window of its own";
    const QString state = Property(window, "_NET_WM_STATE");
    EXPECT_FALSE(state.contains("_NET_WM_STATE_HIDDEN")) << state.toStdString();
    EXPECT_FALSE(state.contains("_NET_WM_STATE_ABOVE")) << "raised, not left on top: " << state.toStdString();
    EXPECT_EQ(console.state(), QProcess::Running);

    Step("kill, start again");
    // Killed, it leaves its lock file behind; the next start takes the lock over and opens its window.
    console.kill();
    console.waitForFinished(5000);
    ASSERT_TRUE(WaitUntil([] { return ConsoleWindows().isEmpty(); }));
    ASSERT_TRUE(QFile::exists(runtime() + "/Local_Tarnivex.App.lock"));
    QProcess next;
    StartConsole(next);
    EXPECT_FALSE(WaitForOneWindow(next, why).isEmpty()) << why;
    EXPECT_EQ(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished(5000);
}
