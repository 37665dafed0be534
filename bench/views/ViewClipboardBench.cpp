// The screen view's clipboard exchange end to end against the agent double, as figures (no baseline: the
// figures are the bounds themselves).
// - ImageOut: an 8 MiB PNG put on the clipboard until its last chunk has reached the agent (ms, MiB/s).
// - ImageIn: the agent's 8 MiB PNG in its chunks, from the first chunk sent until the view offers it (ms).
// - FilesOut: 20 files of 1 MiB from the push until the agent has received every file's "end" (ms, MiB/s),
//   beside the raw rate of the same "files" channel in the same run (the data frames' bytes over the time
//   from the first "accept" to the last "end").
// Run under scripts/with-services.sh.
#include "ViewBenchMain.h"
#include "ViewBenchSession.h"

#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"
#include "TestFolder.h"
#include "WaitUntil.h"

#include "session/ScreenViewer.h"
#include "themes/ThemeEngine.h"
#include "views/screen/ScreenClipboard.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

// Measures one clipboard transfer in each direction for an image, and one outgoing transfer of
// files, between a real view and the agent double. Each benchmark builds its own session, returns
// early if that session is not ready, prepares its payload before starting a clock, then pushes
// the clipboard. Completion is read from outside the view: outgoing transfers end when the agent's
// report holds enough messages of a given type, the incoming one when the view shows its offer.
// The elapsed times become counters after the loop.
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr double MiB = 1024.0 * 1024.0;

// Random pixels barely compress, so the PNG stays near its raw colour size: 1900 × 1430 pixels at
// three bytes each is 8,151,000 bytes. The same seed gives the same picture.
QByteArray NoisePng(quint32 seed)
{
    QImage image(1900, 1430, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return png;
}

// The base constructor does all the connecting and waiting. The extra condition holds it back
// until the file engine exists and clipboard files are available, because a picture alone can come
// before either.
struct Session : Kestova::Bench::ViewBenchSession {
    Session()
        : ViewBenchSession(QStringLiteral("640x360"),
                           {QStringLiteral("--offers"), QStringLiteral("clipimages,clipfiles")},
                           [](ScreenViewerView& view) {
                               return view.Viewer()->FileEngine() && view.Viewer()->ClipboardFilesAvailable();
                           }),
          link(agent->Report(QStringLiteral("screen")).value(u"id").toString())
    {
    }
    // A false result has already marked the benchmark as failed, so the caller must return without
    // touching the view.
    bool Ready(benchmark::State& state)
    {
        if (!ready)
            state.SkipWithError("no picture from the agent double");
        return ready;
    }
    // The agent's received messages of a channel, with their bytes.
    std::vector<QByteArray> Received(const QString& channel)
    {
        std::vector<QByteArray> messages;
        // The report is asked for again on each call, which lets a polling caller see messages
        // that arrived since the last one.
        for (const auto& m : agent->Report(QStringLiteral("screen")).value(u"messages").toArray())
            if (m.toObject().value(u"channel").toString() == channel)
                messages.push_back(
                    QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1()));
        return messages;
    }
    // Searches the raw bytes rather than parsing, so it matches only compact JSON with no space
    // after the colon. It also finds the tag behind the leading byte of a "files" control frame.
    std::size_t Controls(const QString& channel, const char* type)
    {
        std::size_t count = 0;
        const QByteArray tag = QByteArray("\"t\":\"") + type + '"';
        for (const QByteArray& m : Received(channel))
            if (m.contains(tag))
                ++count;
        return count;
    }
    // Blocks until the send coroutine finishes while still serving events; the agent may receive
    // the last messages later, hence the waits after each push.
    void Push() { QCoro::waitFor(view->Clipboard()->SendLocalClipboardAsync()); }

    // Initialised after the base, so the agent has been started and waited for when its report is
    // read. Messages sent back through the agent are addressed with this id.
    const QString link;
};

void Image(benchmark::State& state)
{
    Session session;
    if (!session.Ready(state))
        return;
    const QByteArray out = NoisePng(1);
    // A different seed makes the incoming picture differ from the one already on the clipboard.
    const QByteArray in = NoisePng(2);
    double outMs = 0, inMs = 0;
    for (auto _ : state) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), out);
        // The clipboard takes ownership of the data object.
        QGuiApplication::clipboard()->setMimeData(data);
        // Rounds up to whole chunks of 98,304 bytes: 200,000 bytes give 3, the last holding 3,392.
        const int count = int((out.size() + 98'303) / 98'304);
        QElapsedTimer clock;
        clock.start();
        session.Push();
        Kestova::Testing::WaitUntil(
            [&] {
                return session.Controls(QStringLiteral("input-reliable"), "clipboard-image") >=
                       std::size_t(count);
            },
            120s);
        outMs = double(clock.nsecsElapsed()) / 1e6;

        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The hash covers the whole PNG, and every chunk repeats it with the same id, count and
        // total size; only the index and data change.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(in, QCryptographicHash::Sha256).toHex());
        const int chunks = int((in.size() + 98'303) / 98'304);
        clock.start();
        for (int i = 0; i < chunks; ++i)
            session.agent->Send(
                session.link, QStringLiteral("input-reliable"),
                QJsonDocument(
                    QJsonObject{{u"v"_qs, 1},
                                {u"t"_qs, u"clipboard-image"_qs},
                                {u"id"_qs, id},
                                {u"i"_qs, i},
                                {u"n"_qs, chunks},
                                {u"size"_qs, int(in.size())},
                                {u"hash"_qs, hash},
                                {u"data"_qs, QString::fromLatin1(in.mid(i * 98'304, 98'304).toBase64())}})
                    .toJson(QJsonDocument::Compact));
        Kestova::Testing::WaitUntil([&] { return session.view->Clipboard()->OfferVisible(); }, 120s);
        inMs = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["out_ms"] = outMs;
    // Bytes to MiB, milliseconds to seconds: 8,388,608 bytes in 500 ms give 16 MiB/s.
    state.counters["out_MiB_per_s"] = outMs > 0 ? double(out.size()) / MiB / (outMs / 1000) : 0;
    state.counters["in_ms"] = inMs;
    state.counters["in_MiB_per_s"] = inMs > 0 ? double(in.size()) / MiB / (inMs / 1000) : 0;
}

void FilesOut(benchmark::State& state)
{
    Session session;
    if (!session.Ready(state))
        return;
    Kestova::Testing::TestFolder folder;
    QList<QUrl> urls;
    for (int i = 0; i < 20; ++i) {
        QFile file(folder.filePath(QStringLiteral("%1.bin").arg(i)));
        file.open(QIODevice::WriteOnly);
        // Each file repeats one letter, 'a' to 't', so its data can never contain a control tag
        // that Controls would count. The file closes at the end of each pass, before anything is
        // pushed.
        file.write(QByteArray(1 << 20, char('a' + i)));
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    double totalMs = 0, rawMs = 0;
    for (auto _ : state) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        QElapsedTimer clock;
        clock.start();
        session.Push();
        // All 20 offers must be in before the accepts, since the loop below answers only the
        // offers found in a single report.
        Kestova::Testing::WaitUntil([&] { return session.Controls(QStringLiteral("files"), "offer") >= 20; },
                                    120s);
        // The customer's side accepts them all at once.
        QElapsedTimer raw;
        // Runs inside the total clock, leaving out the push and the wait for offers.
        raw.start();
        for (const QByteArray& m : session.Received(QStringLiteral("files"))) {
            // Control frames start with byte 1, which is removed before parsing and put back in
            // front of each accept.
            if (!m.startsWith('\x01') || !m.contains("\"t\":\"offer\""))
                continue;
            const QJsonObject offer = QJsonDocument::fromJson(m.mid(1)).object();
            session.agent->SendFiles(session.link,
                                     '\x01' + QJsonDocument(QJsonObject{{u"v"_qs, 1},
                                                                        {u"t"_qs, u"accept"_qs},
                                                                        {u"id"_qs, offer.value(u"id")}})
                                                  .toJson(QJsonDocument::Compact));
        }
        Kestova::Testing::WaitUntil([&] { return session.Controls(QStringLiteral("files"), "end") >= 20; },
                                    300s);
        rawMs = double(raw.nsecsElapsed()) / 1e6;
        totalMs = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["total_ms"] = totalMs;
    // The payload is 20 MiB in total, so 4,000 ms give 5 MiB/s.
    state.counters["total_MiB_per_s"] = totalMs > 0 ? 20.0 / (totalMs / 1000) : 0;
    state.counters["raw_files_MiB_per_s"] = rawMs > 0 ? 20.0 / (rawMs / 1000) : 0;
}

} // namespace

// Wall time is used because much of the work is waiting on another process, which this thread's
// processor time would miss.
BENCHMARK(Image)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FilesOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A custom main is needed because the application object must exist before a session opens its
// window or uses the clipboard.
int main(int argc, char** argv)
{
    return Kestova::Bench::RunViewBenchmarks(argc, argv);
}
