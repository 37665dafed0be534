#pragma once

// Tools of the tests that run against the test services' PulseAudio: its null sink "null" is the default
// output and the sink's monitor the default input. They speak to the server with PulseAudio's own programs
// (parec, pacat, pactl), never with the engine's streams.
#include "ChildProcess.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"

#include "media/audio/AudioErrors.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/PlaybackBuffer.h"
#include "media/audio/PulseAudioCapture.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

namespace Kestova::Testing::Media {

inline bool SoundServerPresent()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

inline QString RunTool(const QString& program, const QStringList& arguments)
{
    TestProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20'000)) {
        process.kill();
        process.waitForFinished(5'000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The client index of the stream with this media name, from `pactl list sink-inputs|source-outputs`.
inline int StreamClient(const QString& kind, const QString& mediaName)
{
    const QString listing = RunTool("pactl", {"list", kind});
    for (const QString& block : listing.split(QRegularExpression("\n\n+"))) {
        if (!block.contains("media.name = \"" + mediaName + "\""))
            continue;
        const auto match = QRegularExpression("Client: (\\d+)").match(block);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

// parec on the null sink's monitor: 48 kHz stereo float.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        process_.start("parec", {"--raw", "--format=float32le", "--rate=48000", "--channels=2",
                                 "--device=null.monitor", "--latency-msec=20"});
        EXPECT_TRUE(process_.waitForStarted(10'000));
        // Listening once the first samples come: what is played from now on is heard.
        Record(480);
    }
    ~MonitorRecorder()
    {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    // The next `samples` stereo samples heard on the monitor.
    std::vector<float> Record(std::size_t samples)
    {
        QByteArray bytes;
        const auto wanted = static_cast<qsizetype>(samples * 2 * sizeof(float));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (bytes.size() < wanted && std::chrono::steady_clock::now() < until) {
            if (process_.bytesAvailable() == 0)
                process_.waitForReadyRead(1'000);
            bytes += process_.read(wanted - bytes.size());
        }
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
        return out;
    }

private:
    TestProcess process_;
};

// Keeps a playback buffer between 100 and 140 ms full of a steady tone, as a receiving peer would.
class ToneFeeder {
public:
    ToneFeeder(std::shared_ptr<Tarnivex::Media::PlaybackBuffer> buffer, double frequency, float amplitude)
        : thread_([this, buffer, frequency, amplitude] {
              std::size_t at = 0;
              while (!stop_) {
                  if (buffer->Stored() < 9'600) {
                      const auto frame = Tone(frequency, amplitude, 960, 2, at);
                      at += 960;
                      buffer->Write(frame.data(), static_cast<std::int32_t>(frame.size()));
                  } else {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  }
              }
          })
    {
    }
    ~ToneFeeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Faults {
    std::mutex Mutex;
    std::vector<std::string> Messages;

    Tarnivex::Media::AudioFaultHandler Handler()
    {
        return [this](const std::exception_ptr& failure) {
            std::string text;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                text = e.what();
            }
            std::lock_guard lock(Mutex);
            Messages.push_back(text);
        };
    }
    std::size_t Count()
    {
        std::lock_guard lock(Mutex);
        return Messages.size();
    }
    std::string At(std::size_t i)
    {
        std::lock_guard lock(Mutex);
        return Messages.at(i);
    }
};

struct SentFrame {
    std::vector<std::uint8_t> Packet;
    std::int64_t Position;
};

struct Sent {
    std::mutex Mutex;
    std::vector<SentFrame> Frames;

    Tarnivex::Media::PulseAudioCapture::FrameSender Sender()
    {
        return [this](std::span<const std::uint8_t> packet, std::int64_t position) {
            std::lock_guard lock(Mutex);
            Frames.push_back({{packet.begin(), packet.end()}, position});
        };
    }
    std::size_t Count()
    {
        std::lock_guard lock(Mutex);
        return Frames.size();
    }
    std::vector<SentFrame> Copy()
    {
        std::lock_guard lock(Mutex);
        return Frames;
    }
};

// Plays a mono float file into the null sink with pacat, in the background.
class SinkPlayer {
public:
    explicit SinkPlayer(const std::vector<float>& mono)
    {
        file_.open();
        file_.write(reinterpret_cast<const char*>(mono.data()),
                    static_cast<qint64>(mono.size() * sizeof(float)));
        file_.flush();
        process_.start("pacat", {"--raw", "--format=float32le", "--rate=48000", "--channels=1",
                                 "--device=null", "--latency-msec=20", file_.fileName()});
        EXPECT_TRUE(process_.waitForStarted(10'000));
    }
    ~SinkPlayer()
    {
        process_.kill();
        process_.waitForFinished(5'000);
    }
    bool WaitFinished() { return process_.waitForFinished(60'000); }

private:
    QTemporaryFile file_;
    TestProcess process_;
};

inline std::vector<float> DecodeLeft(const std::vector<SentFrame>& frames)
{
    Tarnivex::Media::OpusAudioDecoder decoder;
    std::vector<float> decoded(11'520), left;
    for (const auto& frame : frames) {
        const auto n = decoder.Decode(frame.Packet, decoded);
        for (std::int32_t i = 0; i < n; ++i)
            left.push_back(decoded[2 * i]);
    }
    return left;
}

inline bool NullSinkPresent()
{
    return RunTool("pactl", {"list", "short", "sinks"}).contains("null");
}

// Takes the null sink away: its streams die with it, and no stream opens until it comes back.
inline void RemoveNullSink()
{
    RunTool("pactl", {"unload-module", "module-null-sink"});
}

inline void RestoreNullSink()
{
    if (!NullSinkPresent())
        RunTool("pactl", {"load-module", "module-null-sink", "sink_name=null", "rate=48000", "channels=2"});
    RunTool("pactl", {"set-default-sink", "null"});
    RunTool("pactl", {"set-default-source", "null.monitor"});
}

} // namespace Kestova::Testing::Media
