/*
 * Formats the console's viewing options, reports and pings, and parses the agent's rate, pong and
 * refusal messages. Formatting starts an envelope, appends members that each bring their own
 * leading comma, and closes it with Finish. Parsing resets the outputs, checks the envelope type,
 * then reads the members, so a refused message leaves the outputs reset. Some odd values are
 * brought into range or dropped while others refuse the message, and each parser below decides
 * which.
 */
#include "protocols/ScreenFeedback.h"

#include "protocols/CodedTextJson.h"
#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"
#include "protocols/RecordText.h"

#include <algorithm>
#include <limits>

namespace Tarnivex::Contracts::Screen {

using Localization::CodedText;
namespace {

// The shared form of the on/off options. The flag goes out as an integer, not a JSON boolean:
// {"v":1,"t":"audio","on":1}.
QString Flag(std::string_view type, std::string_view member, bool on)
{
    std::string out = Envelope::Start(type);
    AppendIntegerMember(out, member, on ? 1 : 0);
    return Envelope::Finish(out);
}

constexpr std::size_t MaxClocks = 4;
constexpr qsizetype MaxEncoderLength = 100;
constexpr double MaxEncodeMilliseconds = 60000;

// An optional member that, when present, must be a number (read with the wrong type, it refuses the
// message).
bool IsMissingOrNumber(const JsonValue& value)
{
    return !value.Exists() || value.IsNumber();
}

double EncodeMilliseconds(const JsonValue& value)
{
    const auto number = value.Double();
    // Out-of-range times are pulled in rather than refused: -5 gives 0 and 70000 gives 60000. A
    // missing member gives 0.
    return number ? std::clamp(*number, 0.0, MaxEncodeMilliseconds) : 0.0;
}

} // namespace

QString ReceiverReport::ToString() const
{
    return RecordText("ReceiverReport")
        .Add("ReceivedBitsPerSecond", ReceivedBitsPerSecond)
        .Add("Frames", Frames)
        .Add("Lost", Lost)
        .Add("QueueDelayMilliseconds", QueueDelayMilliseconds)
        .Add("QueueDelayMedianMilliseconds", QueueDelayMedianMilliseconds)
        .Text();
}

QString SenderRate::ToString() const
{
    return RecordText("SenderRate")
        .Add("BitsPerSecond", BitsPerSecond)
        .Add("FramesPerSecond", FramesPerSecond)
        .Text();
}

QString ScreenClock::ToString() const
{
    return RecordText("ScreenClock")
        .Add("Screen", Screen)
        .Add("RtpTimestamp", RtpTimestamp)
        .Add("EncodeMedianMilliseconds", EncodeMedianMilliseconds)
        .Add("EncodeP95Milliseconds", EncodeP95Milliseconds)
        .Add("Encoder", Encoder)
        .Text();
}

QString AudioProtocol::Format(bool on)
{
    return Flag("audio", "on", on);
}

QString ControlProtocol::Format(bool on)
{
    return Flag("control", "on", on);
}

QString BackgroundProtocol::Format(bool plain)
{
    return Flag("background", "plain", plain);
}

const char* QualityProtocol::Name(int mode)
{
    switch (mode) {
    case 1:
        return "speed";
    case 2:
        return "quality";
    default:
        return "auto";
    }
}

QString QualityProtocol::Format(int mode)
{
    std::string out = Envelope::Start("quality");
    out += ",\"mode\":\"";
    // Appended without escaping, which holds only while Name returns plain words.
    out += Name(mode);
    out += '"';
    return Envelope::Finish(out);
}

QString ScreenFeedback::Format(const ReceiverReport& report)
{
    std::string out = Envelope::Start("report");
    AppendIntegerMember(out, "rx", report.ReceivedBitsPerSecond);
    AppendIntegerMember(out, "f", report.Frames);
    AppendIntegerMember(out, "l", report.Lost);
    AppendIntegerMember(out, "q", report.QueueDelayMilliseconds);
    // An absent median leaves "qm" out altogether, so it stays distinct from a measured 0.
    if (report.QueueDelayMedianMilliseconds) {
        AppendIntegerMember(out, "qm", *report.QueueDelayMedianMilliseconds);
    }
    return Envelope::Finish(out);
}

bool ScreenFeedback::TryParseRate(QByteArrayView bytes, SenderRate& rate)
{
    return TryParseRate(AgentMessage::Read(bytes), rate);
}

bool ScreenFeedback::TryParseRate(const AgentMessage& agent, SenderRate& rate)
{
    rate = SenderRate{};
    const auto message = Envelope::Of(agent, "rate");
    if (!message) {
        return false;
    }
    // Both are read as 64-bit, so a frame rate too large for the 32-bit field is limited instead
    // of refused: 3000000000 becomes 2147483647. The limit has to be applied before the narrowing
    // cast.
    const auto bps = message->Member("bps").Int64();
    const auto fps = message->Member("fps").Int64();
    if (!bps || !fps) {
        return false;
    }
    rate.BitsPerSecond = std::max<std::int64_t>(*bps, 0);
    rate.FramesPerSecond = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*fps, 0, std::numeric_limits<std::int32_t>::max()));
    return true;
}

QString LatencyProtocol::FormatPing(std::int32_t id)
{
    std::string out = Envelope::Start("ping");
    AppendIntegerMember(out, "id", id);
    return Envelope::Finish(out);
}

bool LatencyProtocol::TryParsePong(QByteArrayView bytes, std::int32_t& id, std::vector<ScreenClock>& clocks,
                                   std::optional<std::int32_t>& reportInterval)
{
    return TryParsePong(AgentMessage::Read(bytes), id, clocks, reportInterval);
}

bool LatencyProtocol::TryParsePong(const AgentMessage& agent, std::int32_t& id,
                                   std::vector<ScreenClock>& clocks,
                                   std::optional<std::int32_t>& reportInterval)
{
    id = 0;
    clocks.clear();
    reportInterval.reset();
    const auto message = Envelope::Of(agent, "pong");
    if (!message) {
        return false;
    }
    const auto answered = message->Member("id").Int32();
    const JsonValue screens = message->Member("s");
    if (!answered || !screens.IsArray()) {
        return false;
    }
    std::vector<ScreenClock> read;
    const bool complete = screens.ForEach([&read](const JsonValue& entry) {
        // Entries after the fourth are skipped without being checked, so even a malformed fifth
        // one does not refuse the message. A layout, by contrast, is refused when it lists a fifth
        // screen.
        if (read.size() == MaxClocks) {
            return true;
        }
        const auto screen = entry.Member("i").Int32();
        const auto rtp = entry.Member("r").UInt32();
        const JsonValue median = entry.Member("e50");
        const JsonValue p95 = entry.Member("e95");
        // A false return here refuses the whole pong, not just this entry. The screen index and
        // timestamp are required; the two encode times may be missing but not of another type.
        if (!screen || static_cast<std::uint32_t>(*screen) > 3 || !rtp || !IsMissingOrNumber(median) ||
            !IsMissingOrNumber(p95)) {
            return false;
        }
        ScreenClock clock;
        clock.Screen = *screen;
        clock.RtpTimestamp = *rtp;
        clock.EncodeMedianMilliseconds = EncodeMilliseconds(median);
        clock.EncodeP95Milliseconds = EncodeMilliseconds(p95);
        const JsonValue encoder = entry.Member("enc");
        // The encoder name is optional and lenient: any other type leaves it empty, and a string
        // is passed through Cut with the limit of 100.
        if (encoder.IsString()) {
            clock.Encoder = CodedText::Cut(encoder.String(), MaxEncoderLength);
        }
        read.push_back(std::move(clock));
        return true;
    });
    const JsonValue interval = message->Member("rr");
    if (!complete || !IsMissingOrNumber(interval)) {
        return false;
    }
    // The outputs are assigned only now that every entry and the interval have been accepted, so a
    // caller never sees clocks from a refused pong. An empty "s" array is accepted and gives no
    // clocks.
    id = *answered;
    clocks = std::move(read);
    // A number that is not a 32-bit integer passed the check above and ends up as no interval.
    reportInterval = interval.Int32();
    return true;
}

bool ScreenUnavailableProtocol::TryParse(QByteArrayView bytes, CodedText& reason)
{
    return TryParse(AgentMessage::Read(bytes), reason);
}

bool ScreenUnavailableProtocol::TryParse(const AgentMessage& agent, CodedText& reason)
{
    reason = CodedText(QString(""), QString(""));
    const auto message = Envelope::Of(agent, "unavailable");
    if (!message) {
        return false;
    }
    auto read = TryReadReason(*message, "code", "reason", "args");
    if (!read) {
        return false;
    }
    // Reached only with a complete reason, so the empty one set at the start stands for each
    // refusal.
    reason = std::move(*read);
    return true;
}

} // namespace Tarnivex::Contracts::Screen
