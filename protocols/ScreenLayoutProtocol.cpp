/*
 * Parses the remote screens and their resolutions, and formats the requests to show screens or
 * change a resolution. Each parser resets its output, checks the message type, collects entries in
 * a local vector and assigns the result only when all of them are valid; one bad entry refuses the
 * whole message. The small helpers hold the shared ranges, screen indexes 0 to 3 and sides 1 to
 * 16384, and return nothing for a missing or out-of-range member. Resolution messages also pass a
 * token search before their type is compared.
 */
#include "protocols/ScreenLayoutProtocol.h"

#include "protocols/CodedTextJson.h"
#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"
#include "protocols/RecordText.h"

#include <algorithm>

namespace Tarnivex::Contracts::Screen {

using Localization::CodedText;
namespace {

constexpr std::int32_t MaxSide = 16384;
constexpr std::size_t MaxScreens = 4;
constexpr std::size_t MaxModes = 64;

// Every resolution message holds this; anything else on the channel is not parsed.
constexpr std::string_view ResolutionToken = "\"resolution";

bool IsScreenIndex(std::int32_t index)
{
    // The cast makes a negative index a large number, so the single comparison refuses it too.
    return static_cast<std::uint32_t>(index) <= 3;
}

std::optional<JsonValue> TryReadResolution(const AgentMessage& agent, std::string_view type)
{
    // The size limit is the largest std::size_t, so only the token matters. The token has an
    // opening quote but no closing one, which lets it match "resolutions", "resolution-done" and
    // "resolution-failed" alike; a new type word read through here must begin the same way.
    if (!Envelope::PassesPreCheck(agent.Bytes(), static_cast<std::size_t>(-1), ResolutionToken)) {
        return std::nullopt;
    }
    return Envelope::Of(agent, type);
}

std::optional<std::int32_t> TryGetSide(const JsonValue& value)
{
    const auto side = value.Int32();
    if (!side || *side < 1 || *side > MaxSide) {
        return std::nullopt;
    }
    return side;
}

std::optional<std::int32_t> TryGetScreen(const JsonValue& message)
{
    const auto screen = message.Member("s").Int32();
    if (!screen || !IsScreenIndex(*screen)) {
        return std::nullopt;
    }
    return screen;
}

std::optional<ScreenSize> TryGetSize(const JsonValue& message, std::string_view width,
                                     std::string_view height)
{
    const auto w = TryGetSide(message.Member(width));
    const auto h = TryGetSide(message.Member(height));
    // A size is whole or absent; one valid side alone is not kept.
    if (!w || !h) {
        return std::nullopt;
    }
    return ScreenSize{*w, *h};
}

// The optional flags of a layout: true only for the integer 1 (a non-number counts as missing).
bool IsOne(const JsonValue& value)
{
    return value.Int32() == 1;
}

} // namespace

QString ScreenInfo::Label() const
{
    // Labels count from 1 while indexes count from 0. The index is widened before the addition, so
    // even the largest 32-bit value cannot overflow.
    QString label = QStringLiteral("Écran ") + QString::number(static_cast<std::int64_t>(Index) + 1);
    if (IsPrimary) {
        label += QStringLiteral(" (principal)");
    }
    return label;
}

QString ScreenInfo::ToString() const
{
    return RecordText("ScreenInfo")
        .Add("Index", Index)
        .Add("X", X)
        .Add("Y", Y)
        .Add("Width", Width)
        .Add("Height", Height)
        .Add("IsPrimary", IsPrimary)
        .Add("Label", Label())
        .Text();
}

QString ScreenSize::ToString() const
{
    return QString::number(Width) + QStringLiteral(" × ") + QString::number(Height);
}

QString ScreenResolutions::ToString() const
{
    QString modes = QStringLiteral("[");
    for (std::size_t i = 0; i < Modes.size(); ++i) {
        modes += (i == 0 ? QString() : QStringLiteral(", ")) + Modes[i].ToString();
    }
    modes += QStringLiteral("]");
    return RecordText("ScreenResolutions")
        .Add("Screen", Screen)
        .Add("Current", Current)
        .Add("Original", Original)
        .Add("Modes", modes)
        .Text();
}

QString ResolutionResult::ToString() const
{
    return RecordText("ResolutionResult")
        .Add("Screen", Screen)
        .Add("Current", Current)
        .Add("Error", Error)
        .Text();
}

bool ScreenLayoutProtocol::TryParseLayout(QByteArrayView bytes, ScreenLayout& layout)
{
    return TryParseLayout(AgentMessage::Read(bytes), layout);
}

bool ScreenLayoutProtocol::TryParseLayout(const AgentMessage& agent, ScreenLayout& layout)
{
    layout = ScreenLayout{};
    const auto message = Envelope::Of(agent, "layout");
    if (!message) {
        return false;
    }
    const JsonValue screens = message->Member("screens");
    if (!screens.IsArray()) {
        return false;
    }
    std::vector<ScreenInfo> read;
    const bool valid = screens.ForEach([&read](const JsonValue& entry) {
        // A fifth entry refuses the layout instead of being ignored. Four is also the number of
        // distinct indexes that IsScreenIndex allows.
        if (read.size() == MaxScreens) {
            return false;
        }
        const auto index = entry.Member("i").Int32();
        const auto x = entry.Member("x").Int32();
        const auto y = entry.Member("y").Int32();
        const auto w = TryGetSide(entry.Member("w"));
        const auto h = TryGetSide(entry.Member("h"));
        const auto primary = entry.Member("p").Int32();
        if (!index || !IsScreenIndex(*index) || !x || !y || !w || !h || !primary) {
            return false;
        }
        // Two entries with the same index would make later lookups by index ambiguous, so they
        // refuse the layout.
        if (std::any_of(read.begin(), read.end(), [&](const ScreenInfo& s) { return s.Index == *index; })) {
            return false;
        }
        // Any integer other than 0 marks the screen as primary. Whether exactly one screen is
        // marked is not checked.
        read.push_back(ScreenInfo{*index, *x, *y, *w, *h, *primary != 0});
        return true;
    });
    if (!valid || read.empty()) {
        return false;
    }
    // The agent may list its screens in any order; the result is ascending by index, and since no
    // index repeats, that order is unique.
    std::stable_sort(read.begin(), read.end(),
                     [](const ScreenInfo& a, const ScreenInfo& b) { return a.Index < b.Index; });
    layout.Screens = std::move(read);
    layout.Guide = IsOne(message->Member("guide"));
    layout.ClipboardFiles = IsOne(message->Member("clipfiles"));
    // This flag works the other way round from its neighbours: a missing member gives no integer,
    // which compares unequal to 0, so the flag is true unless the agent sends the integer 0.
    layout.ClipboardImages = message->Member("clipimages").Int32() != 0;
    layout.PlainBackground = IsOne(message->Member("plain"));
    layout.Resolution = IsOne(message->Member("res"));
    const auto annotations = message->Member("annot").Int32();
    // Levels other than 1 and 2 count as 0, so an unknown level does not refuse the layout.
    layout.AnnotationLevel = annotations == 1 || annotations == 2 ? *annotations : 0;
    return true;
}

QString ScreenLayoutProtocol::FormatShow(std::span<const std::int32_t> screens)
{
    std::vector<std::int32_t> indexes(screens.begin(), screens.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first. {2, 0, 2}
    // is sent as [0,2], and an empty span as [].
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::string out = Envelope::Start("show");
    out += ",\"screens\":[";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendInteger(out, indexes[i]);
    }
    out += ']';
    return Envelope::Finish(out);
}

QString ScreenLayoutProtocol::TrackMid(std::int32_t screen)
{
    // Screen 0 has no number in its name: 0 gives "video" and 2 gives "video2".
    return screen == 0 ? QStringLiteral("video") : QStringLiteral("video") + QString::number(screen);
}

bool ResolutionProtocol::TryParseResolutions(QByteArrayView bytes, ScreenResolutions& resolutions)
{
    return TryParseResolutions(AgentMessage::Read(bytes), resolutions);
}

bool ResolutionProtocol::TryParseResolutions(const AgentMessage& agent, ScreenResolutions& resolutions)
{
    resolutions = ScreenResolutions{};
    const auto message = TryReadResolution(agent, "resolutions");
    if (!message) {
        return false;
    }
    const auto screen = TryGetScreen(*message);
    const auto current = TryGetSize(*message, "w", "h");
    const JsonValue modes = message->Member("m");
    // The number of modes is checked before any is read, so a list of more than 64 is refused, not
    // shortened. An empty list is accepted.
    if (!screen || !current || !modes.IsArray() || modes.Count() > MaxModes) {
        return false;
    }
    std::optional<ScreenSize> original;
    // The original size may be left out, but once either member is there, both must be valid; half
    // a size refuses the message.
    if (message->Member("ow").Exists() || message->Member("oh").Exists()) {
        original = TryGetSize(*message, "ow", "oh");
        if (!original) {
            return false;
        }
    }
    std::vector<ScreenSize> read;
    const bool valid = modes.ForEach([&read](const JsonValue& mode) {
        // A mode is a pair such as [1920,1080]. The count must be checked before the loop below,
        // which writes into an array of two without a bound of its own.
        if (!mode.IsArray() || mode.Count() != 2) {
            return false;
        }
        std::optional<std::int32_t> sides[2];
        int k = 0;
        mode.ForEach([&](const JsonValue& side) {
            sides[k++] = TryGetSide(side);
            return true;
        });
        // The inner loop goes on past a bad side, so the pair is judged here once both are stored.
        if (!sides[0] || !sides[1]) {
            return false;
        }
        read.push_back(ScreenSize{*sides[0], *sides[1]});
        return true;
    });
    if (!valid) {
        return false;
    }
    resolutions = ScreenResolutions{*screen, *current, original, std::move(read)};
    return true;
}

QString ResolutionProtocol::FormatRequest(std::int32_t screen, std::optional<ScreenSize> size)
{
    std::string out = Envelope::Start("resolution");
    AppendIntegerMember(out, "s", screen);
    // A size asks for that resolution; no size asks for the original one through a flag:
    // {"v":1,"t":"resolution","s":1,"original":1}.
    if (size) {
        AppendIntegerMember(out, "w", size->Width);
        AppendIntegerMember(out, "h", size->Height);
    } else {
        out += ",\"original\":1";
    }
    return Envelope::Finish(out);
}

bool ResolutionProtocol::TryParseResult(QByteArrayView bytes, ResolutionResult& result)
{
    return TryParseResult(AgentMessage::Read(bytes), result);
}

bool ResolutionProtocol::TryParseResult(const AgentMessage& agent, ResolutionResult& result)
{
    result = ResolutionResult{};
    // Once the type matches, the outcome is settled within its branch: a "resolution-done" with a
    // bad member is refused without trying the failure form. A success carries the current size
    // and no error, a failure an error and no size.
    if (const auto done = TryReadResolution(agent, "resolution-done")) {
        const auto screen = TryGetScreen(*done);
        const auto size = TryGetSize(*done, "w", "h");
        if (!screen || !size) {
            return false;
        }
        result = ResolutionResult{*screen, size, std::nullopt};
        return true;
    }
    if (const auto failed = TryReadResolution(agent, "resolution-failed")) {
        const auto screen = TryGetScreen(*failed);
        auto reason = TryReadReason(*failed, "code", "reason", "args");
        if (!screen || !reason) {
            return false;
        }
        result = ResolutionResult{*screen, std::nullopt, std::move(reason)};
        return true;
    }
    // Neither type matched, so the result keeps the default set at the start.
    return false;
}

} // namespace Tarnivex::Contracts::Screen
