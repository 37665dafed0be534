#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnivex::Views {

// The physical keys of the technician's keyboard by the names the remote computer expects: the values of
// the W3C UI Events KeyboardEvent "code" list ("KeyA", "Digit1", "ArrowLeft", "ControlLeft", "MetaLeft",
// "Numpad7"...). X11 reports a key by its keycode, which under the evdev driver is the kernel's key number
// (linux/input-event-codes.h) plus 8; the name follows the key's place on the keyboard, not its layout, so
// the remote computer types with its own layout. Keys that have no name on that list have none here.
class KeyCodeTable {
public:
    // The name of an X11 keycode (QKeyEvent::nativeScanCode on xcb); none for a key without one.
    static std::optional<QString> FromX11(std::uint32_t keycode);
    // The name of a kernel key number; none for a key without one.
    static std::optional<QString> FromEvdev(std::uint32_t key);
};

} // namespace Tarnivex::Views
