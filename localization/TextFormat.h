#pragma once

#include "localization/TextArg.h"

#include <QLocale>
#include <QString>

#include <span>

namespace Tarnivex::Localization {

// Fills a composite format text: "{0}", "{1:0.#}", "{2,-8}", with "{{" and "}}" for literal braces.
// Numbers use the given locale, by default the formatting culture of the process.
// Throws FormatError for a malformed text or a placeholder beyond the arguments.
QString FormatText(QStringView format, std::span<const TextArg> args, const QLocale& locale = QLocale());

} // namespace Tarnivex::Localization
