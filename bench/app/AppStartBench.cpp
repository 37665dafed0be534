// The console's start-up as a technician meets it: the real program on the X server of
// scripts/with-services.sh (no window manager), each start with a home, data and runtime folder of its own.
// Measured from the moment the program is started:
//   - map_ms: its main window is on the screen;
//   - content_ms (the iteration time): the first frame that shows the page's content, that is the first
//     look at the window where it is no longer one plain colour (it shows only the page colour before);
//   - rss_MiB: resident memory after the idle time (30 s) on that page, from the child's /proc/<pid>/smaps;
//     rss_no_driver_MiB: the same without the graphics driver's mapped files (Mesa's DRI driver, LLVM, GL
//     and EGL libraries: driver_MiB; the driver's own heap and threads stay in the rest, they cannot be told
//     apart from the console's); and where the rest is: fonts_MiB (font files and fontconfig's caches),
//     libraries_MiB (the program and the other mapped files), heap_MiB, anon_MiB (malloc's arenas, thread
//     stacks, the QML engine's memory), shm_MiB (memory shared with the X server); private_dirty_MiB: the
//     private pages the console wrote.
// The baseline is the same console forced onto the toolkit's OpenGL renderer (QSG_RHI_BACKEND=opengl), the
// one it used everywhere before it drew with Qt Quick's software renderer where the display has no graphics
// processor. Each turn starts both, in alternating order; the figures are medians over the turns with their
// minimum and maximum, `gl_…` the baseline's, and `ratio` the median of the turns' content_ms ratios.
// Three starts: the sign-in page with empty caches (a newcomer's first start: the OpenGL driver compiles
// its shaders), the sign-in page once the caches are filled (every later start), and a start that resumes a
// stored session against the server double program (connecting page, then the home page). The resumed start
// needs a console built for the double's origin (bench/app/CMakeLists.txt builds one on demand), and counts
// only when the console did resume: the double then has taken the stored refresh token.
// The window is looked at every 5 ms through the X server, so the times are good to about that.
//   scripts/with-services.sh build/bench/app/tarnivex_app_start_bench
// KESTOVA_START_BENCH_IDLE (seconds) shortens the idle time for a quick look.
#include "server/http/ServerEndpoint.h"
#include "server/storage/DataProtectors.h"
#include "server/storage/ITokenStore.h"
#include "server/storage/ProtectedTokenStore.h"
#include "server/storage/StoredSession.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace Tarnivex;

constexpr auto ResumeOrigin = KESTOVA_RESUME_ORIGIN;
constexpr int PollMs = 5;
constexpr qint64 GiveUpMs = 30'000;
const QString RefreshToken = QStringLiteral("bench-refresh-token-0001");
const QString Email = QStringLiteral("claire@kestova.test");

int IdleSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KESTOVA_START_BENCH_IDLE", &ok);
    return ok && seconds >= 0 ? seconds : 30;
}

// The console's top-level window on the X server, once it is viewable.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool IsOpen() const { return root_ != 0; }

    std::optional<xcb_window_t> ConsoleWindow()
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_,
                                                xcb_get_window_attributes(connection_, children[i]), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> wmClass(
                xcb_get_property_reply(
                    connection_,
                    xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                    nullptr),
                &std::free);
            if (!wmClass)
                continue;
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                                   xcb_get_property_value_length(wmClass.get()));
            if (value.contains("kestova-console"))
                return children[i];
        }
        return std::nullopt;
    }

    // True when the window shows more than its page colour: over 0.2 % of a sample of its pixels differ
    // from the most frequent colour of the sample.
    bool ShowsContent(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
        if (!geometry || geometry->width == 0 || geometry->height == 0)
            return false;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr),
            &std::free);
        if (!image || image->depth < 24)
            return false;
        const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image.get()));
        const int count = xcb_get_image_data_length(image.get()) / 4;
        std::unordered_map<quint32, int> colours;
        int sampled = 0;
        for (int i = 0; i < count; i += 7, ++sampled)
            ++colours[pixels[i] & 0xFFFFFF];
        int most = 0;
        for (const auto& [colour, times] : colours)
            most = std::max(most, times);
        return sampled > 0 && sampled - most > sampled / 500;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Where a process's resident memory is, by kind of mapping, from /proc/<pid>/smaps (the sum of its
// mappings, which is what smaps_rollup gives as Rss).
struct Memory {
    double rssMiB = 0;
    double driverMiB = 0;       // the graphics driver's mapped files (Mesa's DRI drivers, LLVM, GL and EGL)
    double fontsMiB = 0;        // mapped font files and fontconfig's caches
    double librariesMiB = 0;    // the program and every other mapped library or file
    double heapMiB = 0;         // the C heap ([heap] and malloc's anonymous arenas are in anonMiB)
    double anonMiB = 0;         // anonymous mappings: malloc arenas, thread stacks, the QML engine's memory
    double sharedMemoryMiB = 0; // shared memory with the X server (window buffers) and memfd mappings
    double privateDirtyMiB = 0; // pages the process wrote: its heap, stacks and buffers
};

// A mapped file of the graphics driver: Mesa's DRI drivers, LLVM (llvmpipe's shader compiler), and the GL,
// EGL and GBM libraries that load them.
bool IsDriverFile(const QByteArray& path)
{
    static const char* const parts[] = {"/dri/",      "libLLVM",   "mesa",   "libglapi",
                                        "libgallium", "libGL.",    "libGLX", "libGLdispatch",
                                        "libEGL",     "libOpenGL", "libgbm", "libdrm"};
    return std::any_of(std::begin(parts), std::end(parts),
                       [&](const char* part) { return path.contains(part); });
}

bool IsFontFile(const QByteArray& path)
{
    return path.contains("/fonts/") || path.contains("fontconfig") || path.endsWith(".ttf") ||
           path.endsWith(".otf");
}

// The resident memory of a running process by kind of mapping; nullopt once it has ended.
std::optional<Memory> ReadMemory(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory memory;
    double* kind = &memory.anonMiB;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0].contains('-') && !parts[0].endsWith(':')) { // a mapping's header: range, mode, …, path
            const QByteArray path = parts.size() >= 6 ? parts[5] : QByteArray();
            if (path.isEmpty() || path == "[stack]")
                kind = &memory.anonMiB;
            else if (path == "[heap]")
                kind = &memory.heapMiB;
            else if (IsDriverFile(path))
                kind = &memory.driverMiB;
            else if (IsFontFile(path))
                kind = &memory.fontsMiB;
            else if (path.startsWith("/memfd:") || path.startsWith("/SYSV") || path.startsWith("/dev/shm"))
                kind = &memory.sharedMemoryMiB;
            else
                kind = &memory.librariesMiB;
        } else if (parts[0] == "Rss:") {
            const double mib = parts[1].toDouble() / 1024;
            memory.rssMiB += mib;
            *kind += mib;
        } else if (parts[0] == "Private_Dirty:") {
            memory.privateDirtyMiB += parts[1].toDouble() / 1024;
        }
    }
    if (memory.rssMiB <= 0)
        return std::nullopt;
    return memory;
}

// The figures of one start: 0 for what was not reached.
struct Start {
    double mapMs = 0;
    double contentMs = 0;
    Memory memory;
    QString failure;
};

// The folders of one start. `cache`, when given, is the cache folder shared between starts.
QProcessEnvironment Environment(const QString& folder, const QString& cache, bool openGl)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (openGl)
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    const QString home = folder + QStringLiteral("/home");
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                       cache.isEmpty() ? home + QStringLiteral("/.cache") : cache);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("APPIMAGE"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    QFile::setPermissions(folder + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return environment;
}

// Leaves a stored session for the double's sample technician in the console's token store under `dataHome`
// (the keyring of the session bus holds its key).
QString StoreSession(const QString& dataHome)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QString failure;
    try {
        const auto server = Server::ServerEndpoint::Parse(QString::fromLatin1(ResumeOrigin));
        auto protecting = Server::DataProtectors::DefaultAsync();
        std::shared_ptr<const Server::IDataProtector> protector = QCoro::waitFor(protecting);
        if (!protector) {
            qputenv("XDG_DATA_HOME", previous);
            return QStringLiteral("no keyring on the session bus: run under scripts/with-services.sh");
        }
        // The file that the console built for the double's origin reads: its built-in origin's file, which
        // this program, built for another origin, would not choose by itself.
        const auto store = std::make_shared<Server::ProtectedTokenStore>(
            Server::ProtectedTokenStore::DefaultFilePath(), server.Origin(), protector);
        store->Save(Server::StoredSession(
            server.Origin(), RefreshToken, Email,
            Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
        if (!store->Load())
            failure = QStringLiteral("the stored session cannot be read back");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    qputenv("XDG_DATA_HOME", previous);
    return failure;
}

// Starts the server double program on the console's port, knowing the stored session's refresh token.
QString StartDouble(QProcess& process, const QString& folder)
{
    const QUrl origin(QString::fromLatin1(ResumeOrigin));
    if (!QFile::exists(QStringLiteral(KESTOVA_RESUME_CONSOLE)))
        return QStringLiteral("no console built for the server double's origin %1: build the target "
                              "tarnivex_app_start_double_console (a second build of the console's libraries)")
            .arg(origin.toString());
    const QString state = folder + QStringLiteral("/double-sessions.json");
    QFile file(state);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the double's state");
    file.write(QStringLiteral(R"({"refreshTokens":{"%1":"%2"}})").arg(RefreshToken, Email).toUtf8());
    file.close();
    Kestova::Testing::DieWithTest(process);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(
        QStringLiteral(KESTOVA_SERVER_DOUBLE),
        {QStringLiteral("--port"), QString::number(origin.port()), QStringLiteral("--state"), state});
    if (!process.waitForReadyRead(10'000))
        return QStringLiteral("the server double did not start: ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

// Whether the console resumed the stored session: the double has taken its refresh token (a refresh token
// serves once) and written its state without it (every 500 ms); waits a few seconds for that.
bool Resumed(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QFile file(folder + QStringLiteral("/double-sessions.json"));
        if (file.open(QIODevice::ReadOnly) && !file.readAll().contains(RefreshToken.toLatin1()))
            return true;
        if (clock.elapsed() > 5'000)
            return false;
        QThread::msleep(50);
    }
}

Start RunConsole(const QString& folder, const QString& cache, bool resume, bool openGl, int idleSeconds)
{
    Start start;
    Display display;
    if (!display.IsOpen()) {
        start.failure = QStringLiteral("no X server: run under scripts/with-services.sh");
        return start;
    }
    const QProcessEnvironment environment = Environment(folder, cache, openGl);
    QProcess server;
    if (resume) {
        start.failure = StoreSession(environment.value(QStringLiteral("XDG_DATA_HOME")));
        if (start.failure.isEmpty())
            start.failure = StartDouble(server, folder);
        if (!start.failure.isEmpty())
            return start;
    }
    QProcess console;
    console.setProcessEnvironment(environment);
    console.setStandardOutputFile(QProcess::nullDevice());
    console.setStandardErrorFile(qEnvironmentVariable("KESTOVA_START_BENCH_LOG", QProcess::nullDevice()));
    Kestova::Testing::DieWithTest(console);
    QElapsedTimer clock;
    clock.start();
    console.start(resume ? QStringLiteral(KESTOVA_RESUME_CONSOLE) : QStringLiteral(KESTOVA_CONSOLE), {});
    std::optional<xcb_window_t> window;
    while (start.contentMs == 0 && clock.elapsed() < GiveUpMs && console.state() != QProcess::NotRunning) {
        if (!window) {
            window = display.ConsoleWindow();
            if (window)
                start.mapMs = double(clock.nsecsElapsed()) / 1e6;
        }
        if (window && display.ShowsContent(*window))
            start.contentMs = double(clock.nsecsElapsed()) / 1e6;
        else
            QThread::msleep(PollMs);
    }
    if (start.contentMs == 0) {
        start.failure = QStringLiteral("the console showed no content within %1 s").arg(GiveUpMs / 1000);
    } else {
        QThread::sleep(static_cast<unsigned long>(idleSeconds));
        const std::optional<Memory> memory = ReadMemory(console.processId());
        if (memory)
            start.memory = *memory;
        if (!memory)
            start.failure = QStringLiteral("the console ended while idle");
        else if (resume && !Resumed(folder))
            start.failure = QStringLiteral("the console did not resume the stored session against the server "
                                           "double (its refresh token was never used)");
    }
    for (QProcess* process : {&console, &server}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    return start;
}

// Median, minimum and maximum of the turns' values.
struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void Report(benchmark::State& state, const char* name, std::vector<double> values)
{
    const Spread spread = SpreadOf(std::move(values));
    state.counters[name] = spread.median;
    state.counters[std::string(name) + "_min"] = spread.min;
    state.counters[std::string(name) + "_max"] = spread.max;
}

// The idle memory of the turns: the resident total with its spread, with and without the graphics
// driver's mappings, and the medians of the other kinds of mapping.
class MemoryFigures {
public:
    void Add(const Memory& memory)
    {
        rss_.push_back(memory.rssMiB);
        withoutDriver_.push_back(memory.rssMiB - memory.driverMiB);
        for (const auto& [name, value] : Kinds(memory))
            kinds_[name].push_back(value);
    }

    void AddCounters(benchmark::State& state, const std::string& prefix) const
    {
        Report(state, (prefix + "rss_MiB").c_str(), rss_);
        Report(state, (prefix + "rss_no_driver_MiB").c_str(), withoutDriver_);
        for (const auto& [name, values] : kinds_)
            state.counters[prefix + name] = SpreadOf(values).median;
    }

private:
    static std::vector<std::pair<std::string, double>> Kinds(const Memory& memory)
    {
        return {{"driver_MiB", memory.driverMiB},
                {"fonts_MiB", memory.fontsMiB},
                {"libraries_MiB", memory.librariesMiB},
                {"heap_MiB", memory.heapMiB},
                {"anon_MiB", memory.anonMiB},
                {"shm_MiB", memory.sharedMemoryMiB},
                {"private_dirty_MiB", memory.privateDirtyMiB}};
    }

    std::vector<double> rss_, withoutDriver_;
    std::map<std::string, std::vector<double>> kinds_;
};

// kind 0: sign-in page with empty caches; 1: sign-in page with the caches of an earlier start; 2: a start
// that resumes a stored session.
void BM_ConsoleStart(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool resume = kind == 2;
    const int idle = IdleSeconds();
    QTemporaryDir shared;
    QString cache;
    if (kind != 0) {
        // One start of each renderer that is not counted fills the caches the measured starts then find.
        cache = shared.path() + QStringLiteral("/cache");
        for (const bool openGl : {false, true}) {
            QTemporaryDir first;
            const Start priming = RunConsole(first.path(), cache, resume, openGl, 0);
            if (!priming.failure.isEmpty()) {
                state.SkipWithError(priming.failure.toStdString().c_str());
                return;
            }
        }
    }
    std::vector<double> ratio, content, map, glContent, glMap;
    MemoryFigures memory, glMemory;
    int turn = 0;
    for (auto _ : state) {
        Start ours, gl;
        // Alternating order, so that neither side always runs on a machine warmed by the other.
        for (const bool openGl : turn++ % 2 ? std::initializer_list<bool>{true, false}
                                            : std::initializer_list<bool>{false, true}) {
            QTemporaryDir folder;
            Start start = RunConsole(folder.path(), cache, resume, openGl, idle);
            if (!start.failure.isEmpty()) {
                state.SkipWithError((QString::fromLatin1(openGl ? "OpenGL start: " : "") + start.failure)
                                        .toStdString()
                                        .c_str());
                return;
            }
            (openGl ? gl : ours) = start;
        }
        state.SetIterationTime(ours.contentMs / 1000);
        ratio.push_back(ours.contentMs / gl.contentMs);
        content.push_back(ours.contentMs);
        map.push_back(ours.mapMs);
        memory.Add(ours.memory);
        glContent.push_back(gl.contentMs);
        glMap.push_back(gl.mapMs);
        glMemory.Add(gl.memory);
    }
    state.SetLabel("baseline gl_: the same start with QSG_RHI_BACKEND=opengl");
    Report(state, "ratio", ratio);
    Report(state, "content_ms", content);
    Report(state, "gl_content_ms", glContent);
    state.counters["map_ms"] = SpreadOf(map).median;
    state.counters["gl_map_ms"] = SpreadOf(glMap).median;
    memory.AddCounters(state, "");
    glMemory.AddCounters(state, "gl_");
}

BENCHMARK(BM_ConsoleStart)
    ->ArgName("signin_cold0_signin_warm1_resume2")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
