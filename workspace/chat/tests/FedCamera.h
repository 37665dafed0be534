/*
 * A worker thread paints a grey YUYV picture with a bright moving bar and feeds it to the fake
 * system until the destructor stops it. Parts hands out an Open callback that reaches the same
 * system, so this object must outlive those parts.
 */
#pragma once

// The fake camera device behind the real camera interface, fed about 30 pictures a second by a thread of its
// own, as the voice link's camera opener.

#include "FakeCamera.h"

#include "media/camera/Cameras.h"
#include "session/VoiceLink.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Kestova::Testing::Chat {

class FedCamera {
public:
    FedCamera()
    {
        // The node is added before the thread starts feeding.
        system.AddNode("video0");
        thread_ = std::thread([this] {
            std::vector<std::uint8_t> yuyv(640 * 480 * 2);
            for (int frame = 0; !stop_.load(); ++frame) {
                for (std::size_t i = 0; i < yuyv.size(); i += 2) {
                    // Brightness only: frame 0 lights columns 0 to 39, and frame 1 lights 632 to
                    // 639 and 0 to 31.
                    yuyv[i] = std::uint8_t((i / 2 % 640 + std::size_t(frame) * 8) % 640 < 40 ? 235 : 60);
                    yuyv[i + 1] = 128;
                }
                system.Feed(yuyv);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    ~FedCamera()
    {
        stop_ = true;
        // Joining here keeps the loop from using members being destroyed.
        thread_.join();
    }
    FedCamera(const FedCamera&) = delete;
    FedCamera& operator=(const FedCamera&) = delete;

    Tarnivex::Session::VoiceLink::CameraParts Parts()
    {
        Tarnivex::Session::VoiceLink::CameraParts parts;
        parts.Open = [this](Tarnivex::Media::Video::CameraFrameHandler onFrame) {
            return Tarnivex::Media::Video::Cameras::Open(std::move(onFrame), system);
        };
        return parts;
    }

    Kestova::Testing::Media::FakeCameraSystem system;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace Kestova::Testing::Chat
