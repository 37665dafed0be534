#pragma once

// The technician's pointer, buttons, wheel, keys and typed text ("input-reliable" and "input-motion"),
// and the guide pointer that only shows the remote user where to click. Positions are fractions of the
// remote screen's width and height.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

struct InputProtocol {
    static constexpr qsizetype MaxTextLength = 2000;

    // "move": x and y clamped to 0 to 1 (a value that is not a number as 0), then "s" unless screen 0.
    static QString MoveMessage(std::int32_t screen, double x, double y);
    // "down" when pressed, else "up"; 0 left, 1 middle, 2 right.
    static QString ButtonMessage(std::int32_t button, bool pressed);
    // "wheel": the movement in 120ths of a notch.
    static QString WheelMessage(std::int32_t delta);
    // "keydown" or "keyup"; the name is ASCII letters and digits, else Core::ArgumentError ("code").
    static QString KeyMessage(QStringView code, bool down);
    // "text": 1 to 2000 characters, strictly escaped, else Core::ArgumentError ("text").
    static QString TextMessage(QStringView text);
    // "wake": turns the remote monitor on.
    static QString WakeMessage();
};

struct GuideProtocol {
    // "guide" (the pointer's position) or "guide-click", written as given.
    static QString Positioned(std::string_view type, std::int32_t screen, double x, double y);
    static QString HideMessage();
};

} // namespace Tarnivex::Contracts::Screen
