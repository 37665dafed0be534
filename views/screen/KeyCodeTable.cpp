/*
 * Translates key numbers into names with one constant table and a binary search. FromX11 only
 * removes the driver's offset and leaves the lookup to FromEvdev, which accepts nothing but an
 * exact match. The search relies on the table's order, which is checked at compile time. There is
 * no state that changes, so calls need no order and no locking.
 */
#include "views/screen/KeyCodeTable.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace Tarnivex::Views {

namespace {

// One line of the table: the number is the search key, the name is what the lookup returns.
struct Entry {
    // Without the X11 offset: KEY_A is 30 here, while X11 reports that key as 38.
    std::uint32_t Key;
    // Points to a string literal, which lives as long as the program and ends with a zero.
    const char16_t* Code;
};

// Kernel key numbers and their W3C names, sorted by number. The names are those of the "code" list's
// writing-system, functional, control-pad, arrow-pad, numpad, function and media sections; the Japanese
// and Korean keys take the list's own names (IntlRo, IntlYen, Lang1...).
constexpr Entry Entries[] = {
    {KEY_ESC, u"Escape"},
    {KEY_1, u"Digit1"},
    {KEY_2, u"Digit2"},
    {KEY_3, u"Digit3"},
    {KEY_4, u"Digit4"},
    {KEY_5, u"Digit5"},
    {KEY_6, u"Digit6"},
    {KEY_7, u"Digit7"},
    {KEY_8, u"Digit8"},
    {KEY_9, u"Digit9"},
    {KEY_0, u"Digit0"},
    {KEY_MINUS, u"Minus"},
    {KEY_EQUAL, u"Equal"},
    {KEY_BACKSPACE, u"Backspace"},
    {KEY_TAB, u"Tab"},
    {KEY_Q, u"KeyQ"},
    {KEY_W, u"KeyW"},
    {KEY_E, u"KeyE"},
    {KEY_R, u"KeyR"},
    {KEY_T, u"KeyT"},
    {KEY_Y, u"KeyY"},
    {KEY_U, u"KeyU"},
    {KEY_I, u"KeyI"},
    {KEY_O, u"KeyO"},
    {KEY_P, u"KeyP"},
    {KEY_LEFTBRACE, u"BracketLeft"},
    {KEY_RIGHTBRACE, u"BracketRight"},
    {KEY_ENTER, u"Enter"},
    {KEY_LEFTCTRL, u"ControlLeft"},
    {KEY_A, u"KeyA"},
    {KEY_S, u"KeyS"},
    {KEY_D, u"KeyD"},
    {KEY_F, u"KeyF"},
    {KEY_G, u"KeyG"},
    {KEY_H, u"KeyH"},
    {KEY_J, u"KeyJ"},
    {KEY_K, u"KeyK"},
    {KEY_L, u"KeyL"},
    {KEY_SEMICOLON, u"Semicolon"},
    {KEY_APOSTROPHE, u"Quote"},
    {KEY_GRAVE, u"Backquote"},
    {KEY_LEFTSHIFT, u"ShiftLeft"},
    {KEY_BACKSLASH, u"Backslash"},
    {KEY_Z, u"KeyZ"},
    {KEY_X, u"KeyX"},
    {KEY_C, u"KeyC"},
    {KEY_V, u"KeyV"},
    {KEY_B, u"KeyB"},
    {KEY_N, u"KeyN"},
    {KEY_M, u"KeyM"},
    {KEY_COMMA, u"Comma"},
    {KEY_DOT, u"Period"},
    {KEY_SLASH, u"Slash"},
    {KEY_RIGHTSHIFT, u"ShiftRight"},
    {KEY_KPASTERISK, u"NumpadMultiply"},
    {KEY_LEFTALT, u"AltLeft"},
    {KEY_SPACE, u"Space"},
    {KEY_CAPSLOCK, u"CapsLock"},
    {KEY_F1, u"F1"},
    {KEY_F2, u"F2"},
    {KEY_F3, u"F3"},
    {KEY_F4, u"F4"},
    {KEY_F5, u"F5"},
    {KEY_F6, u"F6"},
    {KEY_F7, u"F7"},
    {KEY_F8, u"F8"},
    {KEY_F9, u"F9"},
    {KEY_F10, u"F10"},
    {KEY_NUMLOCK, u"NumLock"},
    {KEY_SCROLLLOCK, u"ScrollLock"},
    {KEY_KP7, u"Numpad7"},
    {KEY_KP8, u"Numpad8"},
    {KEY_KP9, u"Numpad9"},
    {KEY_KPMINUS, u"NumpadSubtract"},
    {KEY_KP4, u"Numpad4"},
    {KEY_KP5, u"Numpad5"},
    {KEY_KP6, u"Numpad6"},
    {KEY_KPPLUS, u"NumpadAdd"},
    {KEY_KP1, u"Numpad1"},
    {KEY_KP2, u"Numpad2"},
    {KEY_KP3, u"Numpad3"},
    {KEY_KP0, u"Numpad0"},
    {KEY_KPDOT, u"NumpadDecimal"},
    {KEY_ZENKAKUHANKAKU, u"Lang5"},
    {KEY_102ND, u"IntlBackslash"},
    {KEY_F11, u"F11"},
    {KEY_F12, u"F12"},
    {KEY_RO, u"IntlRo"},
    {KEY_KATAKANA, u"Lang3"},
    {KEY_HIRAGANA, u"Lang4"},
    {KEY_HENKAN, u"Convert"},
    {KEY_KATAKANAHIRAGANA, u"KanaMode"},
    {KEY_MUHENKAN, u"NonConvert"},
    {KEY_KPENTER, u"NumpadEnter"},
    {KEY_RIGHTCTRL, u"ControlRight"},
    {KEY_KPSLASH, u"NumpadDivide"},
    {KEY_SYSRQ, u"PrintScreen"},
    {KEY_RIGHTALT, u"AltRight"},
    {KEY_HOME, u"Home"},
    {KEY_UP, u"ArrowUp"},
    {KEY_PAGEUP, u"PageUp"},
    {KEY_LEFT, u"ArrowLeft"},
    {KEY_RIGHT, u"ArrowRight"},
    {KEY_END, u"End"},
    {KEY_DOWN, u"ArrowDown"},
    {KEY_PAGEDOWN, u"PageDown"},
    {KEY_INSERT, u"Insert"},
    {KEY_DELETE, u"Delete"},
    {KEY_MUTE, u"AudioVolumeMute"},
    {KEY_VOLUMEDOWN, u"AudioVolumeDown"},
    {KEY_VOLUMEUP, u"AudioVolumeUp"},
    {KEY_POWER, u"Power"},
    {KEY_KPEQUAL, u"NumpadEqual"},
    {KEY_PAUSE, u"Pause"},
    {KEY_KPCOMMA, u"NumpadComma"},
    {KEY_HANGEUL, u"Lang1"},
    {KEY_HANJA, u"Lang2"},
    {KEY_YEN, u"IntlYen"},
    {KEY_LEFTMETA, u"MetaLeft"},
    {KEY_RIGHTMETA, u"MetaRight"},
    {KEY_COMPOSE, u"ContextMenu"},
    {KEY_CALC, u"LaunchApp2"},
    {KEY_SLEEP, u"Sleep"},
    {KEY_WAKEUP, u"WakeUp"},
    {KEY_MAIL, u"LaunchMail"},
    {KEY_BOOKMARKS, u"BrowserFavorites"},
    {KEY_COMPUTER, u"LaunchApp1"},
    {KEY_BACK, u"BrowserBack"},
    {KEY_FORWARD, u"BrowserForward"},
    {KEY_EJECTCD, u"Eject"},
    {KEY_NEXTSONG, u"MediaTrackNext"},
    {KEY_PLAYPAUSE, u"MediaPlayPause"},
    {KEY_PREVIOUSSONG, u"MediaTrackPrevious"},
    {KEY_STOPCD, u"MediaStop"},
    {KEY_HOMEPAGE, u"BrowserHome"},
    {KEY_REFRESH, u"BrowserRefresh"},
    {KEY_F13, u"F13"},
    {KEY_F14, u"F14"},
    {KEY_F15, u"F15"},
    {KEY_F16, u"F16"},
    {KEY_F17, u"F17"},
    {KEY_F18, u"F18"},
    {KEY_F19, u"F19"},
    {KEY_F20, u"F20"},
    {KEY_F21, u"F21"},
    {KEY_F22, u"F22"},
    {KEY_F23, u"F23"},
    {KEY_F24, u"F24"},
    {KEY_SEARCH, u"BrowserSearch"},
    {KEY_MEDIA, u"MediaSelect"},
};

// Runs at compile time over neighbouring pairs. Equal numbers fail as well as falling ones,
// because the search stops at the first of two equal entries and the second name could never be
// found.
constexpr bool Sorted()
{
    // Starts at 1 because each step looks back at the entry before.
    for (std::size_t i = 1; i < std::size(Entries); ++i)
        if (Entries[i - 1].Key >= Entries[i].Key)
            return false;
    return true;
}
// A new key goes where its number belongs, not beside related keys: F11 (87) stands after
// KEY_102ND (86), far from F10 (68). A misplaced entry stops the build here instead of making some
// keys unfindable at run time.
static_assert(Sorted(), "the key table is looked up by halving: keep it sorted by key number, once each");

// Under the evdev driver an X11 keycode is the kernel's key number plus 8.
constexpr std::uint32_t X11Offset = 8;

} // namespace

std::optional<QString> KeyCodeTable::FromEvdev(std::uint32_t key)
{
    // Finds the first entry whose number is not below the key. For 30 that is KEY_A itself; for
    // 101, which the table lacks, it is KEY_HOME at 102.
    const auto at = std::lower_bound(std::begin(Entries), std::end(Entries), key,
                                     [](const Entry& e, std::uint32_t k) { return e.Key < k; });
    // The end test must come first, since a number above the last entry leaves nothing to read.
    // The second test rejects a neighbour, such as KEY_HOME found for 101.
    if (at == std::end(Entries) || at->Key != key)
        return std::nullopt;
    // Without a length the text is read up to its closing zero and copied into the result.
    return QString::fromUtf16(at->Code);
}

std::optional<QString> KeyCodeTable::FromX11(std::uint32_t keycode)
{
    // The subtraction below is unsigned: 7 - 8 would wrap round to 4294967295 instead of going
    // negative.
    if (keycode < X11Offset)
        return std::nullopt;
    // Keycode 38 becomes 30 and gives "KeyA"; keycode 8 becomes 0, which has no entry and so no
    // name.
    return FromEvdev(keycode - X11Offset);
}

} // namespace Tarnivex::Views
