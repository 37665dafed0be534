// The session recorder against the server double on loopback: H.264 made by x264 at test time goes in,
// the recordings the double keeps come out and are decoded by ffmpeg. Faults are scripted on the double
// (a partial take, old or impossible offsets, 503 with Retry-After, 403, a stalled append); time is a manual
// clock, so retry delays and the disposal's grace are read off the timers the recorder starts.
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "TestStreams.h"

#include "media/recording/FragmentedMp4Writer.h"
#include "session/SessionRecorder.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

using namespace Tarnivex;
using namespace Tarnivex::Session;
using namespace Kestova::Testing;
using namespace std::chrono_literals;
using Kestova::Testing::Decoder::Bytes;
using ServerDouble::RecordingAppendFault;

namespace {

constexpr std::uint32_t Frame = 3000; // 30 frames a second at 90 kHz

// The manual clock, with a log of every delay the recorder asks for.
class LoggedTime final : public Core::TimeSource {
public:
    std::int64_t GetTimestamp() const override { return manual.GetTimestamp(); }
    std::int64_t TimestampFrequency() const override { return manual.TimestampFrequency(); }
    QDateTime GetUtcNow() const override { return manual.GetUtcNow(); }
    std::unique_ptr<Core::TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                  std::function<void()> fire) override
    {
        delays.push_back(delay);
        return manual.StartTimer(delay, std::move(fire));
    }
    // The waits other than the uploader's idle wait of 1 s and the disposal's grace of 10 s.
    std::vector<std::chrono::nanoseconds> Pauses() const
    {
        std::vector<std::chrono::nanoseconds> pauses;
        for (const auto d : delays)
            if (d != 1s && d != 10s)
                pauses.push_back(d);
        return pauses;
    }

    ManualTimeSource manual;
    std::vector<std::chrono::nanoseconds> delays;
};

// Trace lines, from every thread.
struct TraceLines {
    static inline std::mutex mutex;
    static inline std::vector<QString> lines;
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtInfoMsg)
            return;
        const std::lock_guard lock(mutex);
        lines.push_back(text);
    }
    static bool Contains(const QString& part)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
};

std::string Run(const std::vector<std::string>& arguments)
{
    const Kestova::Testing::ProgramResult result = Kestova::Testing::RunProgram(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments[0];
    return result.output;
}

// The MD5 of each decoded picture, in order.
std::vector<std::string> DecodedPictures(const std::string& path)
{
    const std::string out = Run(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

void WriteFile(const std::string& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

void WriteStream(const std::string& path, const std::vector<Bytes>& units)
{
    std::ofstream file(path, std::ios::binary);
    for (const auto& u : units)
        file.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
}

// The file a part of these frames must be, written here by the MP4 writer alone.
QByteArray ExpectedFile(const std::vector<Bytes>& units, std::uint32_t firstTimestamp,
                        std::uint32_t step = Frame)
{
    Tarnivex::Media::MemoryOutputStream out;
    Tarnivex::Media::FragmentedMp4Writer writer(out);
    for (std::size_t i = 0; i < units.size(); ++i)
        writer.Write(units[i], firstTimestamp + static_cast<std::uint32_t>(i) * step);
    writer.Finish();
    return QByteArray(reinterpret_cast<const char*>(out.Data().data()),
                      static_cast<qsizetype>(out.Data().size()));
}

// A unit as the peer hands it on, its key flag marked (it holds an IDR slice).
Transport::ReceivedFrame Received(const Bytes& unit, std::uint32_t timestamp, int screen)
{
    return {QByteArray(reinterpret_cast<const char*>(unit.data()), static_cast<qsizetype>(unit.size())),
            timestamp, screen, Kestova::Testing::Media::HasNal(unit, 5)};
}

class SessionRecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new Kestova::Testing::Media::TemporaryFolder();
        gop30_ = Kestova::Testing::Media::EncodeX264(*folder_, "gop30.h264", "testsrc2=s=320x240:r=30", 90,
                                                     "keyint=30:min-keyint=30:scenecut=0");
        other_ = Kestova::Testing::Media::EncodeX264(*folder_, "other.h264", "testsrc=s=352x288:r=30", 30,
                                                     "keyint=30:min-keyint=30:scenecut=0");
        // Lossless pictures, a key frame every 5: the fragments written before the upload's first chunk
        // pass the 1 MiB of one chunk.
        large_ = Kestova::Testing::Media::EncodeX264(*folder_, "large.h264",
                                                     "testsrc2=s=640x480:r=30,noise=alls=60:allf=t", 30,
                                                     "keyint=5:min-keyint=5:scenecut=0:qp=0");
        WriteStream(folder_->File("gop30.h264"), gop30_);
        WriteStream(folder_->File("other.h264"), other_);
        WriteStream(folder_->File("large.h264"), large_);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        {
            const std::lock_guard lock(TraceLines::mutex);
            TraceLines::lines.clear();
        }
        previousHandler_ = qInstallMessageHandler(&TraceLines::Handler);
        interrupted = 0;
        {
            const std::lock_guard lock(requestsMutex);
            keyFrameRequests.clear();
        }
        services.SignIn();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
        recorder = std::make_unique<SessionRecorder>(
            *services.api, request, session,
            [this](int screen) {
                {
                    const std::lock_guard lock(requestsMutex);
                    keyFrameRequests.push_back(screen);
                }
                requestsChanged.notify_all();
            },
            time);
        recorder->SetInterruptedHandler([this] { ++interrupted; });
    }
    void TearDown() override
    {
        if (recorder)
            Await(recorder->DisposeAsync());
        recorder.reset();
        qInstallMessageHandler(previousHandler_);
    }

    void Feed(const std::vector<Bytes>& units, std::size_t from, std::size_t to, std::uint32_t firstTimestamp,
              int screen = 0, std::uint32_t step = Frame)
    {
        for (std::size_t i = from; i < to; ++i)
            recorder->Add(
                Received(units[i], firstTimestamp + static_cast<std::uint32_t>(i - from) * step, screen));
    }

    // Waits, without running the event loop (so no upload moves), until the recording loop has handled
    // everything queued so far: a non-key frame of a screen of its own comes last and asks for a key frame.
    void Fence()
    {
        const int screen = nextFenceScreen_++;
        Feed(gop30_, 1, 2, 0, screen);
        std::unique_lock lock(requestsMutex);
        ASSERT_TRUE(requestsChanged.wait_for(lock, 60s, [&] {
            return std::count(keyFrameRequests.begin(), keyFrameRequests.end(), screen) == 1;
        }));
    }

    int KeyFrameRequests(int screen)
    {
        const std::lock_guard lock(requestsMutex);
        return static_cast<int>(std::count(keyFrameRequests.begin(), keyFrameRequests.end(), screen));
    }

    // Runs the event loop until the condition holds; `step` moves the manual clock on each round.
    template <typename Condition> bool Pump(Condition condition, std::chrono::nanoseconds step = {})
    {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (step.count() > 0)
                time.manual.Advance(step);
        }
        return true;
    }

    QString RecordingsPath() const
    {
        return u"/api/app/v1/support-requests/"_qs + request.toString(QUuid::WithoutBraces) +
               u"/recordings"_qs;
    }
    // The offsets of the content requests, in order.
    std::vector<qint64> AppendOffsets() const
    {
        std::vector<qint64> offsets;
        for (const auto& r : services.server.Requests())
            if (r.Method == "PUT" && r.Path.startsWith(RecordingsPath()))
                offsets.push_back(r.Query.queryItemValue(u"offset"_qs).toLongLong());
        return offsets;
    }
    const QList<ServerDouble::RecordingRecord>& Recordings() { return services.server.State().RecordingLog; }
    QByteArray Content(int index) { return services.server.State().Recordings.value(Recordings()[index].Id); }
    bool Completed(int index)
    {
        return services.server.State().CompletedRecordings.contains(Recordings()[index].Id);
    }

    static inline Kestova::Testing::Media::TemporaryFolder* folder_ = nullptr;
    static inline std::vector<Bytes> gop30_;
    static inline std::vector<Bytes> other_;
    static inline std::vector<Bytes> large_;

    Kestova::Testing::DoubleServices services{60s};
    LoggedTime time;
    const QUuid request = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    std::unique_ptr<SessionRecorder> recorder;
    std::mutex requestsMutex;
    std::condition_variable requestsChanged;
    std::vector<int> keyFrameRequests;
    std::atomic<int> interrupted{0};

private:
    QtMessageHandler previousHandler_ = nullptr;
    int nextFenceScreen_ = 100;
};

// Frames before the first key frame are dropped with one request; a new SPS and PPS start a new part, so a
// new recording; each recording is the whole file in order, completed with its duration, and plays back the
// pictures that were sent.
TEST_F(SessionRecorderTest, EachPartIsOneRecordingThatPlaysWhatWasSent)
{
    Feed(gop30_, 10, 90, 0);
    Feed(other_, 0, 30, 80 * Frame);
    Await(recorder->DisposeAsync());

    EXPECT_EQ(KeyFrameRequests(0), 1);
    EXPECT_EQ(interrupted.load(), 0);
    EXPECT_TRUE(TraceLines::Contains(u"Enregistrement de l'écran 1, partie 1."_qs));
    EXPECT_TRUE(TraceLines::Contains(u"Enregistrement de l'écran 1, partie 2."_qs));
    ASSERT_EQ(Recordings().size(), 2);

    const std::vector<Bytes> first(gop30_.begin() + 30, gop30_.end());
    const struct {
        const std::vector<Bytes>& sent;
        std::uint32_t start;
        int width, height;
        qint64 milliseconds;
        const char* source;
        std::size_t skip;
    } parts[] = {{first, 20 * Frame, 320, 240, 2000, "gop30.h264", 30},
                 {other_, 80 * Frame, 352, 288, 1000, "other.h264", 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each part uploads on its own, so the server may see the second part's creation first: a part's
        // recording is the one of its picture size.
        int index = 0;
        while (index < 2 && Recordings()[index].Start.value(u"width"_qs).toInt() != parts[i].width)
            ++index;
        ASSERT_LT(index, 2);
        const auto& record = Recordings()[index];
        EXPECT_EQ(record.Start.value(u"sessionId"_qs).toString(), session.toString(QUuid::WithoutBraces));
        EXPECT_EQ(record.Start.value(u"screen"_qs).toInt(-1), 0);
        EXPECT_EQ(record.Start.value(u"height"_qs).toInt(), parts[i].height);
        EXPECT_TRUE(Completed(index));
        EXPECT_EQ(record.DurationMilliseconds, parts[i].milliseconds);
        EXPECT_EQ(Content(index), ExpectedFile(parts[i].sent, parts[i].start));

        const std::string path = folder_->File("part" + std::to_string(i) + ".mp4");
        WriteFile(path, Content(i));
        std::vector<std::string> sent = DecodedPictures(folder_->File(parts[i].source));
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(parts[i].skip));
        EXPECT_EQ(DecodedPictures(path), sent);
    }
}

// Once the file passes the server's limit less 16 MiB, the next non-key frame asks for a key frame (once)
// and the next key frame starts the next part; the frames between stay in the first.
TEST_F(SessionRecorderTest, RotatesAtTheKeyFrameAfterTheLimitLessTheMargin)
{
    services.server.State().RecordingMaxBytes = 16 * 1024 * 1024 + 4096;
    Feed(gop30_, 0, 1, 0);
    Fence();
    ASSERT_TRUE(Pump([&] { return !AppendOffsets().empty(); }));
    Feed(gop30_, 1, 90, Frame);
    Await(recorder->DisposeAsync());

    EXPECT_EQ(KeyFrameRequests(0), 1);
    ASSERT_EQ(Recordings().size(), 2);
    const std::vector<Bytes> first(gop30_.begin(), gop30_.begin() + 60);
    const std::vector<Bytes> second(gop30_.begin() + 60, gop30_.end());
    EXPECT_EQ(Content(0), ExpectedFile(first, 0));
    EXPECT_EQ(Content(1), ExpectedFile(second, 60 * Frame));
    EXPECT_TRUE(Completed(0));
    EXPECT_TRUE(Completed(1));
    EXPECT_EQ(interrupted.load(), 0);
}

// A new PPS on a non-key frame ends the part there; the next part waits for a key frame and asks for one,
// and starts at the key frame that comes.
TEST_F(SessionRecorderTest, NewParametersOnANonKeyFrameAskForTheNextPartsKeyFrame)
{
    Bytes changed;
    for (const auto& nal : Kestova::Testing::Decoder::SplitNalUnits(gop30_[0]))
        if (nal.type == 8)
            changed.assign(gop30_[0].begin() + static_cast<std::ptrdiff_t>(nal.begin),
                           gop30_[0].begin() + static_cast<std::ptrdiff_t>(nal.end));
    ASSERT_FALSE(changed.empty());
    changed.push_back(0x80); // other bytes under the same id
    changed.insert(changed.end(), gop30_[10].begin(), gop30_[10].end());
    std::vector<Bytes> units(gop30_.begin(), gop30_.begin() + 20);
    units[10] = changed;

    Feed(units, 0, 20, 0);
    Fence();
    EXPECT_EQ(KeyFrameRequests(0), 1);
    // Each part uploads on its own: the first is created before the second can be, so the log's order is
    // the parts' order.
    ASSERT_TRUE(Pump([&] { return !Recordings().empty(); }));
    Feed(gop30_, 30, 60, 30 * Frame);
    Await(recorder->DisposeAsync());

    EXPECT_EQ(KeyFrameRequests(0), 1);
    ASSERT_EQ(Recordings().size(), 2);
    EXPECT_EQ(Content(0), ExpectedFile({gop30_.begin(), gop30_.begin() + 10}, 0));
    EXPECT_EQ(Content(1), ExpectedFile({gop30_.begin() + 30, gop30_.begin() + 60}, 30 * Frame));
    EXPECT_TRUE(Completed(0));
    EXPECT_TRUE(Completed(1));
}

// A chunk the server took only in part is sent again from the size it answered.
TEST_F(SessionRecorderTest, APartialTakeIsResentFromTheServersSize)
{
    Feed(large_, 0, 30, 0);
    Fence();
    services.server.State().RecordingAppendFaults.append({RecordingAppendFault::Kind::TakeOnly, 600'000});
    Await(recorder->DisposeAsync());

    const QByteArray expected = ExpectedFile(large_, 0);
    ASSERT_GT(expected.size(), 2 * 1024 * 1024);
    const std::vector<qint64> offsets = AppendOffsets();
    ASSERT_GE(offsets.size(), 3U);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 600'000);
    EXPECT_EQ(offsets[2], 600'000 + 1024 * 1024);
    ASSERT_EQ(Recordings().size(), 1);
    EXPECT_EQ(Content(0), expected);
    EXPECT_TRUE(Completed(0));
}

// Chunks that made no progress and transient failures wait before the same chunk goes again: 2, 4, 8 s
// after no progress or a 503, longer when the 503's Retry-After asks for longer.
TEST_F(SessionRecorderTest, RetriesWaitTheDelayOrTheServersRetryAfter)
{
    struct Case {
        const char* name;
        int unavailable; // 503 answers before the route's own
        QByteArray retryAfter;
        int oldOffsets;
        std::vector<std::chrono::nanoseconds> pauses;
    };
    const Case cases[] = {
        {"three old offsets", 0, {}, 3, {2s, 4s, 8s}},
        {"503 with Retry-After 5, then an old offset", 1, "5", 1, {5s, 4s}},
        {"503 without Retry-After", 1, {}, 0, {2s}},
        // A Retry-After shorter than the back-off waits the back-off, and counts as an attempt.
        {"503 with Retry-After 0, three times", 3, "0", 0, {2s, 4s, 8s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        services.server.ClearRequests();
        services.server.State().RecordingLog.clear();
        time.delays.clear();
        SetUp();
        if (c.unavailable) {
            auto busy = ServerDouble::DoubleResponse::Problem(503, u"unavailable"_qs);
            if (!c.retryAfter.isEmpty())
                busy.Headers.emplaceBack("Retry-After", c.retryAfter);
            services.server.Script({"PUT", RecordingsPath() + u"*"_qs, busy, c.unavailable});
        }
        if (c.oldOffsets)
            services.server.State().RecordingAppendFaults.append(
                {RecordingAppendFault::Kind::AnswerOffset, 0, c.oldOffsets});
        Feed(gop30_, 0, 30, 0);
        Fence();
        const std::size_t tries = 1 + static_cast<std::size_t>(c.unavailable + c.oldOffsets);
        ASSERT_TRUE(Pump([&] { return AppendOffsets().size() >= tries; }, 100ms));
        EXPECT_EQ(time.Pauses(), c.pauses);
        for (std::size_t i = 0; i < tries; ++i)
            EXPECT_EQ(AppendOffsets()[i], 0) << i;
        Await(recorder->DisposeAsync());
        ASSERT_EQ(Recordings().size(), 1);
        EXPECT_EQ(Content(0), ExpectedFile({gop30_.begin(), gop30_.begin() + 30}, 0));
        EXPECT_TRUE(Completed(0));
        EXPECT_EQ(interrupted.load(), 0);
    }
}

// A refusal for good, and answers that would lose bytes or count bytes never sent, end the recording:
// a trace line, Interrupted once, nothing completed, and later frames ignored.
TEST_F(SessionRecorderTest, AServerFailureInterruptsOnceAndNothingIsReportedSaved)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* trace;
        int recordings;
    };
    const Case cases[] = {
        {"403 on create", [&] { services.server.FailNext(RecordingsPath(), 403, u"forbidden"_qs); },
         "envoi interrompu", 0},
        {"a size before the offset",
         [&] {
             services.server.State().RecordingAppendFaults.append(
                 {RecordingAppendFault::Kind::AnswerOffset, -1});
         },
         "octets reçus", 1},
        {"a size past the chunk",
         [&] {
             services.server.State().RecordingAppendFaults.append(
                 {RecordingAppendFault::Kind::AnswerOffset, qint64(1) << 40});
         },
         "octets reçus", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        services.server.ClearRequests();
        services.server.State().RecordingLog.clear();
        services.server.State().CompletedRecordings.clear();
        SetUp();
        c.script();
        Feed(gop30_, 0, 30, 0);
        ASSERT_TRUE(Pump([&] { return interrupted.load() > 0; }));
        Feed(gop30_, 30, 90, 30 * Frame);
        Await(recorder->DisposeAsync());
        EXPECT_EQ(interrupted.load(), 1);
        EXPECT_EQ(Recordings().size(), c.recordings);
        EXPECT_TRUE(services.server.State().CompletedRecordings.isEmpty());
        EXPECT_TRUE(TraceLines::Contains(QString::fromUtf8(c.trace)));
        EXPECT_EQ(services.server.CountRequests("POST", RecordingsPath()), 1);
    }
}

// An upload that outlasts the disposal's 10 s is cancelled, which interrupts the recording.
TEST_F(SessionRecorderTest, DisposalCancelsAnUploadAfterTenSeconds)
{
    ServerDouble::DoubleResponse stall{0};
    stall.Misbehaviour = ServerDouble::Fault::Stall;
    services.server.Script({"PUT", RecordingsPath() + u"/*"_qs, stall, 1});
    Feed(gop30_, 0, 30, 0);
    ASSERT_TRUE(Pump([&] { return !AppendOffsets().empty(); }));
    bool disposed = false;
    auto disposal = [](SessionRecorder& r, bool& done) -> QCoro::Task<void> {
        auto task = r.DisposeAsync();
        co_await task;
        done = true;
    }(*recorder, disposed);
    ASSERT_TRUE(Pump([&] { return std::count(time.delays.begin(), time.delays.end(), 10s) == 1; }));
    time.manual.Advance(9'900ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(disposed);
    EXPECT_EQ(interrupted.load(), 0);
    time.manual.Advance(100ms);
    ASSERT_TRUE(Pump([&] { return disposed; }));
    EXPECT_EQ(interrupted.load(), 1);
    EXPECT_TRUE(services.server.State().CompletedRecordings.isEmpty());
}

// Access units of 1 MiB: the parameters of the x264 stream and a slice of random bytes (no start code in it).
std::vector<Bytes> LargeUnits(const Bytes& keyFrame, const std::vector<bool>& keys)
{
    Bytes parameters;
    for (const auto& nal : Kestova::Testing::Decoder::SplitNalUnits(keyFrame))
        if (nal.type == 7 || nal.type == 8)
            parameters.insert(parameters.end(), keyFrame.begin() + static_cast<std::ptrdiff_t>(nal.begin),
                              keyFrame.begin() + static_cast<std::ptrdiff_t>(nal.end));
    std::mt19937 random(3);
    std::vector<Bytes> units;
    for (const bool key : keys) {
        Bytes unit = key ? parameters : Bytes();
        unit.insert(unit.end(), {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)});
        for (int i = 0; i < 1024 * 1024; ++i)
            unit.push_back(static_cast<std::uint8_t>(1 + random() % 255));
        units.push_back(std::move(unit));
    }
    return units;
}

// While a screen's parts hold more than 32 MiB unsent, no part starts and frames are dropped; once the
// backlog is sent, the first non-key frame asks for a key frame (the rotation's request is spent), and the
// next key frame starts the next part.
TEST_F(SessionRecorderTest, NoNewPartWhileMoreThan32MiBWait)
{
    // Units 1 s apart, so that fragments are cut every two; the limit makes part 1 end at its next key
    // frame, and a 503 holds its upload for a minute while the backlog grows.
    services.server.State().RecordingMaxBytes = 16 * 1024 * 1024 + 4096;
    auto busy = ServerDouble::DoubleResponse::Problem(503, u"unavailable"_qs);
    busy.Headers.emplaceBack("Retry-After", "60");
    services.server.Script({"PUT", RecordingsPath() + u"*"_qs, busy, 1});
    std::vector<bool> keys(45, false);
    keys[0] = keys[41] = keys[44] = true;
    const std::vector<Bytes> units = LargeUnits(gop30_[0], keys);
    constexpr std::uint32_t Second = 90'000;

    Feed(units, 0, 1, 0, 0, Second);
    Fence();
    ASSERT_TRUE(Pump([&] { return std::count(time.delays.begin(), time.delays.end(), 60s) == 1; }));
    Feed(units, 1, 43, Second, 0, Second); // 41 and 42 come after part 1 ended, behind 40 MiB unsent
    Fence();
    EXPECT_EQ(KeyFrameRequests(0), 1);
    const QByteArray first = ExpectedFile({units.begin(), units.begin() + 41}, 0, Second);
    time.manual.Advance(60s);
    ASSERT_TRUE(Pump([&] { return !Recordings().isEmpty() && Completed(0); }));
    EXPECT_EQ(Content(0), first);

    Feed(units, 43, 44, 43 * Second, 0, Second);
    Fence();
    EXPECT_EQ(KeyFrameRequests(0), 2);
    Feed(units, 44, 45, 44 * Second, 0, Second);
    Await(recorder->DisposeAsync());
    ASSERT_EQ(Recordings().size(), 2);
    EXPECT_EQ(Content(1), ExpectedFile({units.begin() + 44, units.end()}, 0, Second));
    EXPECT_TRUE(Completed(1));
    EXPECT_EQ(interrupted.load(), 0);
}

// A screen that never sends a key frame creates no recording.
TEST_F(SessionRecorderTest, WithoutAKeyFrameNoRecordingIsCreated)
{
    Feed(gop30_, 1, 30, 0);
    Await(recorder->DisposeAsync());
    EXPECT_EQ(KeyFrameRequests(0), 1);
    EXPECT_EQ(services.server.CountRequests("POST", RecordingsPath()), 0);
    EXPECT_EQ(interrupted.load(), 0);
}

// A full queue drops the unit that finds it full and every later unit of its screen up to the next key
// frame, even once there is room again, and asks for that key frame once; the recording goes on from it.
TEST_F(SessionRecorderTest, AFullQueueDropsToTheNextKeyFrame)
{
    constexpr int Blocker = 7;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool blocked = false;
    bool open = false;
    recorder.reset();
    recorder = std::make_unique<SessionRecorder>(
        *services.api, request, session,
        [&](int screen) {
            if (screen == Blocker) {
                std::unique_lock lock(gateMutex);
                blocked = true;
                gateChanged.notify_all();
                gateChanged.wait(lock, [&] { return open; });
                return;
            }
            {
                const std::lock_guard lock(requestsMutex);
                keyFrameRequests.push_back(screen);
            }
            requestsChanged.notify_all();
        },
        time);
    // The loop waits in the blocker's key-frame request while the queue fills.
    Feed(gop30_, 1, 2, 0, Blocker);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, 60s, [&] { return blocked; }));
    }

    std::vector<Bytes> kept;
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;
    const auto add = [&](std::size_t index, bool expectKept) {
        const Bytes& unit = gop30_[index % gop30_.size()];
        recorder->Add(Received(unit, stamp, 0));
        if (expectKept) {
            kept.push_back(unit);
            stamps.push_back(stamp);
        }
        stamp += Frame;
    };
    for (std::size_t i = 0; i < SessionRecorder::QueueCapacity; ++i)
        add(i, true);
    add(SessionRecorder::QueueCapacity, false); // full
    add(SessionRecorder::QueueCapacity + 1, false);
    {
        const std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    Fence();
    // Room again, but the screen still waits for its key frame (gop30 has one every 30 units).
    std::size_t next = SessionRecorder::QueueCapacity + 2;
    for (; next % 30 != 0; ++next)
        add(next, false);
    for (const std::size_t end = next + 30; next < end; ++next)
        add(next, true);
    Await(recorder->DisposeAsync());

    EXPECT_EQ(KeyFrameRequests(0), 1);
    EXPECT_EQ(interrupted.load(), 0);
    ASSERT_EQ(Recordings().size(), 1);
    Tarnivex::Media::MemoryOutputStream out;
    Tarnivex::Media::FragmentedMp4Writer writer(out);
    for (std::size_t i = 0; i < kept.size(); ++i)
        writer.Write(kept[i], stamps[i]);
    writer.Finish();
    EXPECT_EQ(Content(0), QByteArray(reinterpret_cast<const char*>(out.Data().data()),
                                     static_cast<qsizetype>(out.Data().size())));
    EXPECT_TRUE(Completed(0));
}

} // namespace
