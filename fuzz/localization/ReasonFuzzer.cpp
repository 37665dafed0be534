/*
 * Parses arbitrary bytes as JSON, tries to read a coded text from the object under three sets of
 * member names, and traps when a result exceeds the CodedText limits; the others are also
 * rendered.
 */
#include "localization/CodedText.h"
#include "localization/ReceivedTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace Tarnivex::Localization;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // Input that does not parse, or whose top level is an array, gives an empty object here, so
    // the reads below still run.
    const QJsonValue element(document.object());
    const QStringView carriers[][3] = {{u"code", u"reason", u"args"},
                                       {u"reasonCode", u"reason", u"reasonArgs"},
                                       {u"code", u"text", u"args"}};
    for (const auto& names : carriers) {
        if (const auto reason = CodedText::TryRead(element, names[0], names[1], names[2])) {
            if (reason->Code().size() > CodedText::MaxCodeLength ||
                reason->Text().size() > CodedText::MaxTextLength ||
                (reason->Args() != nullptr && reason->Args()->size() > CodedText::MaxArguments)) {
                __builtin_trap();
            }
            (void)ReceivedTexts::Render(*reason);
        }
    }
    return 0;
}
