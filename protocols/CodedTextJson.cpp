/*
 * Reads the text first, since without it there is no reason at all, then the code, and touches the
 * arguments only when the code is a string. CodedText::From gets the pieces as found.
 */
#include "protocols/CodedTextJson.h"

namespace Tarnivex::Contracts::Screen {

using Localization::CodedText;

std::optional<CodedText> TryReadReason(const JsonValue& element, std::string_view codeName,
                                       std::string_view textName, std::string_view argumentsName)
{
    if (!element.IsObject()) {
        return std::nullopt;
    }
    const JsonValue text = element.Member(textName);
    if (!text.IsString()) {
        return std::nullopt;
    }
    const JsonValue code = element.Member(codeName);
    // A text without a string code still makes a reason, with no code and no arguments.
    if (!code.IsString()) {
        return CodedText::From(std::nullopt, text.String(), std::nullopt);
    }
    std::optional<QStringList> arguments;
    const JsonValue list = element.Member(argumentsName);
    if (list.IsArray()) {
        QStringList kept;
        list.ForEach([&kept](const JsonValue& entry) {
            // A string is kept; anything else stands as a null entry, which From turns into an empty text.
            kept.append(entry.IsString() ? entry.String() : QString());
            // Ends the walk at the entry that fills the list, so a longer array costs nothing
            // more.
            return kept.size() < CodedText::MaxArguments;
        });
        arguments = std::move(kept);
    }
    return CodedText::From(code.String(), text.String(), arguments);
}

} // namespace Tarnivex::Contracts::Screen
