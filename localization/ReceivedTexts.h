#pragma once

#include "localization/CodedText.h"

#include <QString>

namespace Tarnivex::Localization {

// Shows a reason from the server or the remote agent in the current language.
class ReceivedTexts {
public:
    // The code catalog's text for the reason's code filled with its arguments, else the reason's own text.
    static QString Render(const CodedText& reason);
    static QString Render(const CodedText* reason);
};

} // namespace Tarnivex::Localization
