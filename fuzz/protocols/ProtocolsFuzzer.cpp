// Every reader of agent messages sees every input. Whatever a reader accepts must satisfy the limits of
// its message type, and the texts that the console writes back must read again as the same content.

#include "protocols/ClipboardImageAssembler.h"
#include "protocols/ClipboardProtocol.h"
#include "protocols/JsonValue.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"
#include "protocols/ScreenLayoutProtocol.h"

#include <cstddef>
#include <cstdint>

using namespace Tarnivex::Contracts::Screen;
using Tarnivex::Localization::CodedText;

namespace {

// A trap instead of assert, so a failed check also stops the run in builds that define NDEBUG.
void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

bool IsScreen(std::int32_t index)
{
    return index >= 0 && index <= 3;
}

bool IsSide(std::int32_t side)
{
    return side >= 1 && side <= 16384;
}

// A reason may be bare text, but arguments need a code beside them. Having none is a null Args(),
// so an empty set of arguments traps.
void CheckReason(const CodedText& reason)
{
    Check(reason.Code().isEmpty() || CodedText::IsValidCode(reason.Code()));
    Check(reason.Text().size() <= CodedText::MaxTextLength);
    Check(reason.Args() == nullptr || (!reason.Code().isEmpty() && !reason.Args()->isEmpty() &&
                                       reason.Args()->size() <= CodedText::MaxArguments));
}

// Walks a parsed value the way the readers do, so that every accessor meets every shape.
void Walk(const JsonValue& value, int depth)
{
    // The root is level 1, so 64 nested levels pass and a value on level 65 traps, which also
    // bounds the recursion of this walk.
    Check(depth <= 64);
    (void)value.Int32();
    (void)value.Int64();
    (void)value.UInt32();
    (void)value.Double();
    const QString text = value.String();
    // Both lengths count UTF-16 units, so a character beyond the basic plane, such as an emoji,
    // counts as two in each.
    Check(static_cast<std::size_t>(text.size()) == value.StringUtf16Length());
    (void)value.Member("v");
    value.ForEach([depth](const JsonValue& element) {
        Walk(element, depth + 1);
        return true;
    });
}

} // namespace

// Each reader gets the same bytes and output variables of its own, so one input may be accepted by
// several readers and is checked for each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto value = JsonValue::Parse(std::string_view(bytes.data(), size))) {
        Walk(*value, 1);
    }

    CodedText reason("", "");
    if (ScreenUnavailableProtocol::TryParse(bytes, reason)) {
        CheckReason(reason);
    }

    SenderRate rate;
    if (ScreenFeedback::TryParseRate(bytes, rate)) {
        Check(rate.BitsPerSecond >= 0 && rate.FramesPerSecond >= 0);
    }

    std::int32_t id = 0;
    std::vector<ScreenClock> clocks;
    std::optional<std::int32_t> interval;
    if (LatencyProtocol::TryParsePong(bytes, id, clocks, interval)) {
        Check(clocks.size() <= 4);
        for (const ScreenClock& clock : clocks) {
            Check(IsScreen(clock.Screen) && clock.Encoder.size() <= 100);
            Check(clock.EncodeMedianMilliseconds >= 0 && clock.EncodeMedianMilliseconds <= 60000);
            Check(clock.EncodeP95Milliseconds >= 0 && clock.EncodeP95Milliseconds <= 60000);
        }
    } else {
        // A refused pong must leave no clocks and no interval behind, even when the reader fails
        // on a late clock after good ones. The id is not held to this.
        Check(clocks.empty() && !interval);
    }

    ScreenLayout layout;
    if (ScreenLayoutProtocol::TryParseLayout(bytes, layout)) {
        Check(!layout.Screens.empty() && layout.Screens.size() <= 4);
        for (std::size_t i = 0; i < layout.Screens.size(); ++i) {
            const ScreenInfo& screen = layout.Screens[i];
            Check(IsScreen(screen.Index) && IsSide(screen.Width) && IsSide(screen.Height));
            // Indexes rise strictly, which rules out duplicates but allows gaps: screens 0, 2, 3
            // pass, while 0, 2, 2 trap on the third.
            Check(i == 0 || layout.Screens[i - 1].Index < screen.Index);
        }
        Check(layout.AnnotationLevel >= 0 && layout.AnnotationLevel <= 2);
    } else {
        // After a refusal the output must equal a default layout, with nothing half read left in
        // it.
        Check(layout == ScreenLayout{});
    }

    ScreenResolutions resolutions;
    if (ResolutionProtocol::TryParseResolutions(bytes, resolutions)) {
        Check(IsScreen(resolutions.Screen) && resolutions.Modes.size() <= 64);
        Check(IsSide(resolutions.Current.Width) && IsSide(resolutions.Current.Height));
        for (const ScreenSize& mode : resolutions.Modes) {
            Check(IsSide(mode.Width) && IsSide(mode.Height));
        }
    }

    ResolutionResult result;
    if (ResolutionProtocol::TryParseResult(bytes, result)) {
        // Between two bools != is an exclusive or: a result carries either the current size or an
        // error, so both together trap, and so does neither.
        Check(IsScreen(result.Screen) && result.Current.has_value() != result.Error.has_value());
        if (result.Error) {
            CheckReason(*result.Error);
        }
    }

    PointerPosition position;
    if (PointerProtocol::TryParsePosition(bytes, position)) {
        Check(IsScreen(position.Screen) && IsSide(position.ScreenWidth) && IsSide(position.ScreenHeight));
    }

    PointerShape shape;
    if (PointerProtocol::TryParseShape(bytes, shape)) {
        Check(PointerProtocol::IsValidSize(shape.Width, shape.Height));
        Check(shape.HotX >= 0 && shape.HotX < shape.Width && shape.HotY >= 0 && shape.HotY < shape.Height);
        // Four bytes a pixel with no padding between rows: a 32 by 32 shape needs 4096 bytes. The
        // cast comes first so that the whole product is computed in qsizetype.
        Check(shape.Bgra.size() == static_cast<qsizetype>(shape.Width) * shape.Height * 4);
    }

    QString text;
    if (ClipboardProtocol::TryParse(bytes, text)) {
        Check(!text.isEmpty() && text.size() <= ClipboardProtocol::MaxTextLength);
        // What the console received it can send back, unless escaping grows it past the message limit.
        QString message;
        if (ClipboardProtocol::TryFormat(text, message)) {
            QString again;
            Check(ClipboardProtocol::TryParse(message.toUtf8(), again) && again == text);
        }
    }

    // One assembler across inputs, as a session keeps one across messages.
    static ClipboardImageAssembler assembler;
    ClipboardImageChunk chunk;
    if (ClipboardImageProtocol::TryParse(bytes, chunk)) {
        // The assembler outlives the input, so the outcome here can depend on chunks of earlier
        // inputs, and a failure may not show again when this input runs alone.
        if (const auto png = assembler.Add(chunk)) {
            Check(png->size() == chunk.Size && ClipboardImageProtocol::IsShareable(*png));
        }
    }

    std::vector<QUuid> ids;
    if (ClipboardFilesProtocol::TryParse(bytes, ids)) {
        Check(!ids.empty() && ids.size() <= ClipboardFilesProtocol::MaxIds);
        const auto message = ClipboardFilesProtocol::Format(ids);
        std::vector<QUuid> again;
        // Unlike with the clipboard text above, a message that cannot be formatted is a failure
        // too. The vectors compare element by element, so the order of the ids must survive.
        Check(message && ClipboardFilesProtocol::TryParse(message->toUtf8(), again) && again == ids);
    }
    return 0;
}
