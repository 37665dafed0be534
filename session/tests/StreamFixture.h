#pragma once

// A screen stream on the real decoder, with a manual clock, a gate that can hold the decode task inside
// its first decode (to let units pile up as a burst would), and counters of what came out.
#include "ManualTimeSource.h"
#include "TestStreams.h"
#include "core/Errors.h"
#include "media/video/FfmpegH264Decoder.h"
#include "session/ScreenStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Kestova::Testing::Session {

// The key flag the peer marks on a unit (it holds an IDR slice), read here with the tests' own NAL reader.
inline bool IsKey(const Kestova::Testing::Decoder::Bytes& unit)
{
    return Kestova::Testing::Media::HasNal(unit, 5);
}

// Waits for a condition another thread makes true, polling without serving this thread's events; a busy
// machine gets a minute.
template <typename Condition> bool PollUntil(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class GatedDecoder final : public Tarnivex::Media::IH264Decoder {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
        bool holding = false; // a decode waits at the gate
        std::atomic<int> calls{0};
        std::atomic<bool> throwing{false};

        void Close()
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        void Open()
        {
            {
                std::lock_guard lock(mutex);
                closed = false;
            }
            changed.notify_all();
        }
        bool WaitHolding()
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return holding; });
        }
    };

    explicit GatedDecoder(Gate& gate) : gate_(gate) {}
    int Decode(std::span<const std::uint8_t> data, bool convert, const Tarnivex::Media::RentBuffer& rent,
               const Tarnivex::Media::ImageSink& onImage) override
    {
        {
            std::unique_lock lock(gate_.mutex);
            gate_.holding = true;
            gate_.changed.notify_all();
            gate_.changed.wait(lock, [&] { return !gate_.closed; });
            gate_.holding = false;
        }
        if (gate_.throwing) {
            gate_.calls.fetch_add(1);
            throw Tarnivex::Core::InvalidOperationError("Image décodée hors limites (8192 × 4354).");
        }
        const int result = real_.Decode(data, convert, rent, onImage);
        gate_.calls.fetch_add(1);
        return result;
    }
    std::optional<Tarnivex::Media::DeclaredPicture> LastDeclared() const override
    {
        return real_.LastDeclared();
    }
    std::string Name() const override { return real_.Name(); }
    std::string LatencyNote() const override { return real_.LatencyNote(); }
    void Dispose() override { real_.Dispose(); }

private:
    Gate& gate_;
    Tarnivex::Media::FfmpegH264Decoder real_;
};

struct StreamFixture {
    Kestova::Testing::ManualTimeSource time;
    std::mutex traceMutex;
    QStringList traces;
    Tarnivex::Session::ScreenStreamOwner owner{time, [this](const QString& line) {
                                                   std::lock_guard lock(traceMutex);
                                                   traces.push_back(line);
                                               }};
    std::atomic<int> keyFrameRequests{0};
    std::mutex imagesMutex;
    std::vector<Tarnivex::Session::ScreenImage> images;
    GatedDecoder::Gate gate;
    Tarnivex::Core::Subscription imageSubscription;

    StreamFixture()
    {
        owner.SetKeyFrameRequester([this](std::int32_t) { keyFrameRequests.fetch_add(1); });
    }
    void CollectImages()
    {
        imageSubscription = owner.ImageReady.Subscribe([this](const Tarnivex::Session::ScreenImage& image) {
            std::lock_guard lock(imagesMutex);
            images.push_back(image);
        });
    }
    std::unique_ptr<Tarnivex::Session::ScreenStream> Stream(std::int32_t screen = 0)
    {
        return std::make_unique<Tarnivex::Session::ScreenStream>(
            owner, screen, [this] { return std::make_unique<GatedDecoder>(gate); });
    }
    std::size_t ImageCount()
    {
        std::lock_guard lock(imagesMutex);
        return images.size();
    }
    // Units the decode task has finished with: decoded ones and dropped ones.
    std::int64_t Handled() { return gate.calls.load() + owner.DroppedUnits(); }
};

} // namespace Kestova::Testing::Session
