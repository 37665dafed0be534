/*
 * Turns a copied text, image or file list into the strings that present it. Describe adds a fixed
 * hint to whatever Summary the concrete kind supplies, so a new kind needs just its own Summary
 * and ToString. The text kind does the real work: its hidden-character check and its preview walk
 * the text by scalar value and share IsHidden, which keeps the warning and the replacement marks
 * in agreement.
 */
#include "session/ClientCopy.h"

#include "localization/ViewerTexts.h"

#include <QChar>

namespace Tarnivex::Session {
namespace {

using Localization::ViewerTexts;

constexpr qsizetype PreviewLength = 200;
constexpr char32_t Replacement = 0xFFFD;

// Walks the text by scalar values; an unpaired surrogate reads as U+FFFD.
template <class Visit> void ForEachScalar(const QString& text, Visit&& visit)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar unit = text[i];
        char32_t value = unit.unicode();
        // A valid pair is joined and its second unit skipped: D83D DE00 is visited once, as 1F600,
        // with i at the low unit. The bound check keeps a high surrogate at the very end from
        // reading past the text.
        if (unit.isHighSurrogate() && i + 1 < length && text[i + 1].isLowSurrogate()) {
            value = QChar::surrogateToUcs4(unit, text[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            value = Replacement;
        }
        if (!visit(value, i)) {
            return;
        }
    }
}

} // namespace

QString ClientCopy::Describe() const
{
    return Summary() + u"\n\n"_qs + ViewerTexts::ClientCopyHint();
}

bool ClientTextCopy::IsHidden(char32_t value)
{
    // These cases must come first: tab and the line breaks are control characters by category and
    // would count as hidden below, while the blank fillers have categories that would let them
    // pass as visible.
    switch (value) {
    case U'\t':
    case U'\n':
    case U'\r':
        return false;
    case 0x115F:
    case 0x1160:
    case 0x2800:
    case 0x3164:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    switch (QChar::category(value)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

bool ClientTextCopy::HasLineBreak() const
{
    return Text.contains(QLatin1Char('\r')) || Text.contains(QLatin1Char('\n'));
}

bool ClientTextCopy::HasHiddenCharacters() const
{
    bool hidden = false;
    ForEachScalar(Text, [&hidden](char32_t value, qsizetype) {
        // The walk stops at the first hidden character; an empty text has none.
        hidden = IsHidden(value);
        return !hidden;
    });
    return hidden;
}

QString ClientTextCopy::Preview() const
{
    QString preview;
    qsizetype shown = 0;
    bool afterCarriageReturn = false;
    ForEachScalar(Text, [&](char32_t value, qsizetype) {
        // "a\r\nb" previews as a, one mark and b, while "\r\n\n" gives two marks because the flag
        // is cleared after the first line feed.
        if (value == U'\n' && afterCarriageReturn) {
            // CR LF is one line break, already shown.
            afterCarriageReturn = false;
            return true;
        }
        afterCarriageReturn = value == U'\r';
        // Tested before adding, so 200 characters end without an ellipsis and a 201st brings it.
        // Scalars are counted, so an emoji made of two units takes one place.
        if (shown == PreviewLength) {
            preview += QChar(0x2026);
            return false;
        }
        ++shown;
        if (value == U'\t') {
            preview += QLatin1Char(' ');
        } else if (value == U'\r' || value == U'\n') {
            preview += QChar(0x23CE);
        } else if (IsHidden(value)) {
            preview += QChar(Replacement);
        } else {
            preview += QString::fromUcs4(&value, 1);
        }
        return true;
    });
    return preview;
}

QString ClientTextCopy::Summary() const
{
    QString summary = ViewerTexts::ClientCopyText(Text.size()) + QLatin1Char('\n') + Preview();
    if (HasLineBreak()) {
        summary += u"\n\n"_qs + ViewerTexts::ClientCopyLineBreak();
    }
    if (HasHiddenCharacters()) {
        summary += u"\n\n"_qs + ViewerTexts::ClientCopyHidden();
    }
    return summary;
}

QString ClientTextCopy::ToString() const
{
    // One arg call with three values replaces the markers in a single pass, so a "%2" inside the
    // copied text stays as it is.
    return u"ClientTextCopy { Text = %1, HasLineBreak = %2, HasHiddenCharacters = %3 }"_qs.arg(
        Text, HasLineBreak() ? u"True"_qs : u"False"_qs, HasHiddenCharacters() ? u"True"_qs : u"False"_qs);
}

QString ClientImageCopy::Summary() const
{
    return ViewerTexts::ClientCopyImage();
}

QString ClientImageCopy::ToString() const
{
    return u"ClientImageCopy { Png = %1 bytes }"_qs.arg(Png.size());
}

QString ClientFilesCopy::Summary() const
{
    return ViewerTexts::ClientCopyFiles(Paths.size());
}

QString ClientFilesCopy::ToString() const
{
    return u"ClientFilesCopy { Paths = %1 }"_qs.arg(Paths.join(u", "_qs));
}

} // namespace Tarnivex::Session
