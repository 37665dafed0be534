/*
 * Records from the sound server on its own thread and turns the sound into timed Opus packets.
 * Each block read goes to the assembler, whose finished frames come back through OnFrame to be
 * timed, encoded and delivered through the thread's gate. The state all this needs sits in a
 * shared Work object, complete before the thread starts and kept alive by it. The position helpers
 * are pure functions of their arguments.
 */
#include "media/audio/PulseAudioCapture.h"

#include "core/Errors.h"
#include "media/audio/AudioFrameAssembler.h"
#include "media/audio/OpusAudioEncoder.h"
#include "media/audio/PulseSimple.h"

#include <algorithm>
#include <limits>

namespace Tarnivex::Media {

struct PulseAudioCapture::Work {
    FrameSender sender;
    std::unique_ptr<OpusAudioEncoder> encoder;
    Settings settings;
    AudioFormat inputFormat;
    const PulseSimple* pulse = nullptr;
    const Core::TimeSource* time = nullptr;
    std::int64_t startTime = 0;
    // Starting one frame below zero makes the first position 0 unless the clock is already more
    // than 100 ms on.
    std::int64_t samplePosition = -Audio::FrameSamples;
    std::unique_ptr<AudioFrameAssembler> assembler;
    SoundThread::Gate* gate = nullptr;

    // Runs as the thread's body. The gate must be stored before the first block is added, since
    // OnFrame delivers through it. A stop request is seen only between two blocking reads, and the
    // stream is freed on leaving, also when a read throws.
    void Capture(std::stop_token stop, SoundThread::Gate& threadGate)
    {
        gate = &threadGate;
        const auto stream =
            pulse->OpenRecord(settings.ApplicationName, settings.StreamName, settings.Channels,
                              static_cast<std::uint32_t>(settings.Channels * 1'920), settings.Device);
        std::vector<float> block(static_cast<std::size_t>(settings.Channels) * 480);
        assembler->Restart();
        while (!stop.stop_requested()) {
            pulse->Read(*stream, block.data(), block.size());
            assembler->Add(block.data(), static_cast<std::int32_t>(block.size()), inputFormat);
        }
    }

    void OnFrame(std::vector<float> frame)
    {
        // The position moves on before the silence test, so a packet sent after a quiet stretch
        // carries the time that passed.
        const std::int64_t elapsed = time->GetTimestamp() - startTime;
        samplePosition =
            NextSamplePosition(samplePosition, ElapsedSamples(elapsed, time->TimestampFrequency()));
        if (std::all_of(frame.begin(), frame.end(), [](float s) { return s == 0.0f; }))
            return;
        const auto packet = encoder->Encode(frame);
        const std::int64_t position = samplePosition;
        gate->Deliver([&] { sender(packet, position); });
    }
};

PulseAudioCapture::PulseAudioCapture(FrameSender onFrame, std::unique_ptr<OpusAudioEncoder> encoder,
                                     Settings settings, AudioFaultHandler onFaulted, const PulseSimple* pulse,
                                     const Core::TimeSource* time)
    : work_(std::make_shared<Work>())
{
    if (!onFrame)
        throw Core::ArgumentError("onFrame");
    if (!encoder)
        throw Core::ArgumentError("encoder");
    work_->sender = std::move(onFrame);
    work_->encoder = std::move(encoder);
    work_->settings = std::move(settings);
    work_->pulse = pulse ? pulse : &PulseSimple::Shared();
    work_->time = time ? time : &Core::TimeSource::System();
    work_->startTime = work_->time->GetTimestamp();
    work_->inputFormat = AudioFormat{work_->settings.Channels, Audio::SampleRate};
    // The assembler belongs to Work, so its callback holds a plain pointer; a shared one would
    // form a cycle and the state would never be freed.
    Work* work = work_.get();
    work_->assembler = std::make_unique<AudioFrameAssembler>(
        [work](std::vector<float> frame) { work->OnFrame(std::move(frame)); });
    // The thread's body keeps the working state alive, so that a thread left to end on its own after a
    // late stop never touches a freed capture.
    auto keep = work_;
    thread_ = std::make_unique<SoundThread>(
        work_->settings.ThreadName, work_->settings.MissingServerText,
        [keep](std::stop_token stop, SoundThread::Gate& gate) { keep->Capture(stop, gate); },
        std::move(onFaulted));
}

PulseAudioCapture::~PulseAudioCapture()
{
    Dispose();
}

void PulseAudioCapture::OnFaulted(AudioFaultHandler handler)
{
    thread_->OnFaulted(std::move(handler));
}

void PulseAudioCapture::Dispose()
{
    thread_->Stop();
}

std::int64_t PulseAudioCapture::ElapsedSamples(std::int64_t elapsed, std::int64_t frequency)
{
    // Also keeps the divisions below from dividing by zero.
    if (frequency <= 0)
        return 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Splitting off whole seconds avoids overflow: at 1 GHz, multiplying elapsed by 48,000
    // directly would overflow after about 53 hours. For 1,500,000,000 units the result is 48,000 +
    // 24,000 = 72,000.
    const std::int64_t seconds = elapsed / frequency;
    const std::int64_t rest = elapsed % frequency;
    if (seconds > max / Audio::SampleRate)
        return max;
    if (seconds < -(max / Audio::SampleRate))
        return -max;
    // The remainder's product stays far below the limit for any real clock frequency (up to 1 GHz).
    const std::int64_t whole = seconds * Audio::SampleRate;
    const std::int64_t part = static_cast<std::int64_t>(static_cast<long double>(rest) * Audio::SampleRate /
                                                        static_cast<long double>(frequency));
    return whole > max - part ? max : whole + part;
}

std::int64_t PulseAudioCapture::NextSamplePosition(std::int64_t position, std::int64_t elapsedSamples)
{
    // From position 9,600, an elapsed count of 15,000 gives a target of 10,200, so one frame more
    // wins with 10,560; a count of 20,000 jumps ahead to 15,200.
    const std::int64_t target = elapsedSamples - 4'800;
    return std::max(position + Audio::FrameSamples, target);
}

} // namespace Tarnivex::Media
