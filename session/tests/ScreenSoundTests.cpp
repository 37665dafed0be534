// The remote computer's sound where no sound server can be reached: the player's thread fails at every
// reopening, and the session says so once.
#include "WaitUntil.h"
#include "media/audio/PlaybackBuffer.h"
#include "media/audio/PulseAudioPlayer.h"
#include "session/ScreenSound.h"
#include "transport/rtc/PeerState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

namespace {

TEST(ScreenSoundTest, ASoundServerOutOfReachIsTracedOnceForTheSessionWhateverTheReopeningsAndPlayers)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kestova-no-sound-server");
    std::atomic<int> failures = 0;
    std::mutex linesMutex;
    QStringList lines;
    auto sound = std::make_shared<Tarnivex::Session::ScreenSound>(
        [&](std::shared_ptr<Tarnivex::Media::PlaybackBuffer> buffer,
            Tarnivex::Media::AudioFaultHandler faulted) {
            return std::make_unique<Tarnivex::Media::PulseAudioPlayer>(
                std::move(buffer), [&failures, faulted](const std::exception_ptr& failure) {
                    faulted(failure);
                    ++failures;
                });
        },
        [&](const QString& line) {
            std::lock_guard lock(linesMutex);
            lines.append(line);
        },
        std::stop_token());
    const auto lineCount = [&] {
        std::lock_guard lock(linesMutex);
        return lines.size();
    };
    // Not a valid Opus packet: the player is made before the frame is read.
    const Tarnivex::Transport::ReceivedFrame frame{QByteArray(3, '\x01'), 960};

    sound->Receive(frame);
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return failures >= 3; }, 60s)) << "the player never failed";
    // Switched off and on: a new player fails the same way.
    sound->Stop();
    const int before = failures;
    sound->Receive(frame);
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return failures >= before + 2; }, 60s));
    sound->Stop();

    lines.removeIf([](const QString& line) { return !line.startsWith(u"Lecture du son : "_qs); });
    EXPECT_EQ(lineCount(), 1) << lines.join(u'\n').toStdString();
    if (server.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);
}

} // namespace
