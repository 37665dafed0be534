/*
 * Sorts incoming data-channel messages by label, then by type, into handlers that parse them and
 * either keep the result or raise it as an event. Layouts and resolutions are replaced as whole
 * immutable objects behind atomic pointers, while the unavailable reason and the sender rate share
 * a mutex. Pointer positions pass a per-screen sequence check so that late ones are dropped. A
 * message that fails to parse changes no kept value and raises nothing. Replacing the resolutions
 * and assembling clipboard images take no lock, so they need one channel's messages to arrive one
 * at a time.
 */
#include "session/ScreenChannels.h"

#include "protocols/AgentMessage.h"
#include "protocols/ClipboardProtocol.h"
#include "transport/rtc/RtcPeer.h"

#include <algorithm>
#include <limits>

namespace Tarnivex::Session {

namespace {

namespace Screen = Contracts::Screen;

const QString PointerMotionLabel = QStringLiteral("pointer-motion");
const QString PointerShapeLabel = QStringLiteral("pointer-shape");
constexpr std::int64_t NoSequence = std::numeric_limits<std::int64_t>::min();
// Positions arrive out of order only by a few steps; a sequence this far behind the last one is a counter
// that started again (or the last one was a jump far ahead), never a stale position. Without it, one
// position with the largest sequence would hold the pointer still for the rest of the session.
constexpr std::uint64_t PointerReorderWindow = 65536;
// The largest message a reader of the input-reliable channel takes; a larger one is not even read.
constexpr qsizetype MaxReliableInputBytes = static_cast<qsizetype>(std::max(
    Screen::ClipboardProtocol::MaxMessageBytes, std::max(Screen::ClipboardImageProtocol::MaxMessageBytes,
                                                         Screen::ClipboardFilesProtocol::MaxMessageBytes)));

// Tells whether a position should replace the last one. With last at 70,000, sequence 69,999 is 1
// behind and refused, an equal one is 0 behind and refused, and 4,000 is 66,000 behind and taken
// as a restarted counter.
bool IsNewerPointer(std::int64_t last, std::int64_t sequence)
{
    if (sequence > last)
        return true;
    // Here last is at least sequence, so the unsigned difference is exact even where a signed
    // subtraction would overflow.
    return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(sequence) > PointerReorderWindow;
}

} // namespace

const QString ScreenChannels::FeedbackLabel = QStringLiteral("screen-feedback");
const QString ScreenChannels::ReliableLabel = QStringLiteral("input-reliable");

ScreenChannels::ScreenChannels()
    : layout_(std::make_shared<const Screen::ScreenLayout>()),
      resolutions_(std::make_shared<const std::map<std::int32_t, Screen::ScreenResolutions>>())
{
    // The lowest possible value stands for "nothing yet", so the first position with any higher
    // sequence counts as newer.
    for (auto& sequence : lastPointerSequence_)
        sequence.store(NoSequence);
}

void ScreenChannels::Follow(Transport::RtcPeer& peer)
{
    // The callback captures this, so the subscription is held in a member and must end before the
    // rest of the object does.
    messages_ = peer.MessageReceived.Subscribe(
        [this](Transport::RtcPeer&, const Transport::DataChannelMessage& message) {
            Transport::RtcPeer::Guard([&] { Receive(message); });
        });
}

void ScreenChannels::Receive(const Transport::DataChannelMessage& message)
{
    const QString& label = message.Label;
    const bool feedback = label == FeedbackLabel;
    const bool motion = label == PointerMotionLabel;
    const bool shape = label == PointerShapeLabel;
    const bool reliable = label == ReliableLabel;
    if (!feedback && !motion && !shape && !reliable)
        return;
    // Checked before parsing, so clipboard data that is refused or too large costs no parse. The
    // input permission is looked at per message, so a change applies from the next one.
    if (reliable && (!InputAllowed() || message.Data.size() > MaxReliableInputBytes))
        return;

    const auto agent = Screen::AgentMessage::Read(message.Data);
    if (!agent.IsValid())
        return;
    if (feedback) {
        OnFeedback(agent);
    } else if (motion) {
        Screen::PointerPosition position;
        if (Screen::PointerProtocol::TryParsePosition(agent, position))
            OnPointer(position);
    } else if (shape) {
        Screen::PointerShape pointer;
        if (Screen::PointerProtocol::TryParseShape(agent, pointer)) {
            // Set before the event, so a handler that asks PointerShapeReceived already gets true.
            pointerShapeReceived_.store(true);
            PointerShapeChanged.Raise(pointer);
        }
    } else {
        OnReliableInput(agent);
    }
}

void ScreenChannels::OnFeedback(const Screen::AgentMessage& message)
{
    const std::string_view type = message.Type();
    if (type == "unavailable") {
        // Parsed into a local first, so the lock is held only for the assignment and a malformed
        // message leaves the earlier reason in place.
        Localization::CodedText reason{QString(), QString()};
        if (Screen::ScreenUnavailableProtocol::TryParse(message, reason)) {
            std::lock_guard lock(stateMutex_);
            unavailable_ = reason;
        }
    } else if (type == "rate") {
        Screen::SenderRate rate;
        if (Screen::ScreenFeedback::TryParseRate(message, rate)) {
            std::lock_guard lock(stateMutex_);
            senderRate_ = rate;
        }
    } else if (type == "pong") {
        std::int32_t pingId = 0;
        std::vector<Screen::ScreenClock> clocks;
        std::optional<std::int32_t> reportInterval;
        if (Screen::LatencyProtocol::TryParsePong(message, pingId, clocks, reportInterval))
            PongReceived.Raise(pingId, clocks, reportInterval);
    } else if (type == "layout") {
        Screen::ScreenLayout layout;
        if (Screen::ScreenLayoutProtocol::TryParseLayout(message, layout))
            OnLayout(layout);
    } else if (type == "resolutions") {
        Screen::ScreenResolutions resolutions;
        if (Screen::ResolutionProtocol::TryParseResolutions(message, resolutions)) {
            // Readers may still hold the current map, so a copy is changed and then published in
            // its place; entries of other screens carry over. The load, copy and store are not one
            // atomic step: two of these running at once could lose an update.
            auto copy =
                std::make_shared<std::map<std::int32_t, Screen::ScreenResolutions>>(*resolutions_.load());
            (*copy)[resolutions.Screen] = std::move(resolutions);
            resolutions_.store(std::move(copy));
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    } else if (type == "resolution-done" || type == "resolution-failed") {
        // The result is only raised, not kept, so a subscriber that comes later does not see it.
        Screen::ResolutionResult result;
        if (Screen::ResolutionProtocol::TryParseResult(message, result))
            ResolutionChanged.Raise(result);
    }
}

// Stores each parsed layout, even when none of the compared fields changed, and raises the event
// either way with the outcome of the comparison. The store comes first, so a handler that calls
// Layout() gets this layout or a later one.
void ScreenChannels::OnLayout(const Screen::ScreenLayout& layout)
{
    const std::shared_ptr<const Screen::ScreenLayout> previous = layout_.load();
    const bool changed = layout.Screens != previous->Screens || layout.Guide != previous->Guide ||
                         layout.PlainBackground != previous->PlainBackground ||
                         layout.AnnotationLevel != previous->AnnotationLevel;
    layout_.store(std::make_shared<const Screen::ScreenLayout>(layout));
    std::atomic_thread_fence(std::memory_order_seq_cst);
    LayoutReceived.Raise(layout, changed);
}

void ScreenChannels::OnPointer(const Screen::PointerPosition& position)
{
    // The screen number comes from the message and is used as an index, so anything outside 0 to 3
    // is dropped first.
    if (position.Screen < 0 || static_cast<std::size_t>(position.Screen) >= lastPointerSequence_.size())
        return;
    auto& last = lastPointerSequence_[static_cast<std::size_t>(position.Screen)];
    std::int64_t stored = last.load();
    // A failed exchange reloads the stored sequence and the test runs again. If another thread has
    // meanwhile stored a newer sequence, the loop ends and this position is dropped; only the
    // thread whose exchange succeeds raises the event.
    while (IsNewerPointer(stored, position.Sequence)) {
        if (last.compare_exchange_weak(stored, position.Sequence)) {
            PointerMoved.Raise(position);
            return;
        }
    }
}

void ScreenChannels::OnReliableInput(const Screen::AgentMessage& message)
{
    const std::string_view type = message.Type();
    if (type == "clipboard") {
        QString text;
        if (Screen::ClipboardProtocol::TryParse(message, text))
            ClipboardReceived.Raise(text);
    } else if (type == "clipboard-image") {
        Screen::ClipboardImageChunk chunk;
        // A chunk need not complete a picture: the event is raised only when Add returns one. The
        // assembler keeps its state between messages.
        if (Screen::ClipboardImageProtocol::TryParse(message, chunk))
            if (const std::optional<QByteArray> png = clipboardImages_.Add(chunk))
                ClipboardImageReceived.Raise(*png);
    } else if (type == "clipboard-files") {
        std::vector<QUuid> ids;
        if (Screen::ClipboardFilesProtocol::TryParse(message, ids))
            ClipboardFilesAnnounced.Raise(ids);
    }
}

std::optional<Localization::CodedText> ScreenChannels::Unavailable() const
{
    // The value is copied out under the lock, so the caller can use it while a new message
    // replaces the original.
    std::lock_guard lock(stateMutex_);
    return unavailable_;
}

std::optional<Contracts::Screen::SenderRate> ScreenChannels::SenderRate() const
{
    std::lock_guard lock(stateMutex_);
    return senderRate_;
}

} // namespace Tarnivex::Session
