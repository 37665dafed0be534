#pragma once

#include "core/Event.h"
#include "localization/CodedText.h"
#include "protocols/ClipboardImageAssembler.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"
#include "protocols/ScreenLayoutProtocol.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnivex::Contracts::Screen {
class AgentMessage;
}
namespace Tarnivex::Transport {
class RtcPeer;
struct DataChannelMessage;
} // namespace Tarnivex::Transport

namespace Tarnivex::Session {

// The agent's messages of one screen session: each message is taken by its channel's label, its envelope
// read once, and handed by its type to that type's reader; what it announces is kept ("layout",
// "resolutions", "unavailable", "rate") or raised as a typed event. Messages that no reader takes are
// ignored; input-reliable messages only while input is allowed.
//
// Threads: fed on the WebRTC library's threads (one channel's messages one at a time), where its events are
// raised; what it keeps is published whole (or under its own lock) for readers on any thread.
class ScreenChannels {
public:
    static const QString FeedbackLabel;
    static const QString ReliableLabel;

    ScreenChannels();
    ScreenChannels(const ScreenChannels&) = delete;
    ScreenChannels& operator=(const ScreenChannels&) = delete;

    // Takes the peer's messages from now on, until this goes.
    void Follow(Transport::RtcPeer& peer);
    void Receive(const Transport::DataChannelMessage& message);

    // Clipboard messages are taken only while input is allowed (the technician's control).
    void AllowInput(bool on) { inputAllowed_.store(on); }
    bool InputAllowed() const { return inputAllowed_.load(); }

    std::shared_ptr<const Contracts::Screen::ScreenLayout> Layout() const { return layout_.load(); }
    std::shared_ptr<const std::map<std::int32_t, Contracts::Screen::ScreenResolutions>> Resolutions() const
    {
        return resolutions_.load();
    }
    std::optional<Localization::CodedText> Unavailable() const;
    std::optional<Contracts::Screen::SenderRate> SenderRate() const;
    bool PointerShapeReceived() const { return pointerShapeReceived_.load(); }

    // A "layout" was stored; `changed` when its screens, guide, plain background or annotation mode differ
    // from the previous one.
    Core::Event<const Contracts::Screen::ScreenLayout&, bool> LayoutReceived;
    // A "pong": the ping it answers, its screens' clocks and the report interval it asks for (ms).
    Core::Event<std::int32_t, const std::vector<Contracts::Screen::ScreenClock>&, std::optional<std::int32_t>>
        PongReceived;
    // A "pos" newer than the last one of its screen (a sequence more than 65,536 behind the last one starts
    // the order again).
    Core::Event<const Contracts::Screen::PointerPosition&> PointerMoved;
    Core::Event<const Contracts::Screen::PointerShape&> PointerShapeChanged;
    Core::Event<const QString&> ClipboardReceived;
    Core::Event<const QByteArray&> ClipboardImageReceived;
    Core::Event<const std::vector<QUuid>&> ClipboardFilesAnnounced;
    Core::Event<const Contracts::Screen::ResolutionResult&> ResolutionChanged;

private:
    void OnFeedback(const Contracts::Screen::AgentMessage& message);
    void OnLayout(const Contracts::Screen::ScreenLayout& layout);
    void OnPointer(const Contracts::Screen::PointerPosition& position);
    void OnReliableInput(const Contracts::Screen::AgentMessage& message);

    std::atomic<bool> inputAllowed_{true};

    std::atomic<std::shared_ptr<const Contracts::Screen::ScreenLayout>> layout_;
    std::atomic<std::shared_ptr<const std::map<std::int32_t, Contracts::Screen::ScreenResolutions>>>
        resolutions_;
    mutable std::mutex stateMutex_;
    std::optional<Localization::CodedText> unavailable_;
    std::optional<Contracts::Screen::SenderRate> senderRate_;

    std::array<std::atomic<std::int64_t>, 4> lastPointerSequence_;
    std::atomic<bool> pointerShapeReceived_{false};
    Contracts::Screen::ClipboardImageAssembler clipboardImages_;

    // Last, so that it ends first.
    Core::Subscription messages_;
};

} // namespace Tarnivex::Session
