/*
 * Carries the two appearance enumerations to and from JSON and to plain text, and settles whether
 * the dark look applies. Reading, writing and text output share one name table per enumeration, so
 * the order of a table must follow the order of its members.
 */
#include "contracts/AppearanceOptions.h"

#include "contracts/detail/JsonValues.h"

namespace Tarnivex::Contracts {
namespace {

// Indexed by value: both enumerations number their members from 0 without gaps.
constexpr std::string_view FamilyNames[] = {"Classic", "Kestova", "Signal", "Workshop", "Contrast"};
constexpr std::string_view BrightnessNames[] = {"System", "Light", "Dark"};

// A value outside the table comes out as its decimal number instead of indexing past the array:
// with the three brightness names, 2 gives "Dark" and 7 gives "7".
template <class E, std::size_t N> QString EnumText(E value, const std::string_view (&names)[N])
{
    const int i = static_cast<int>(value);
    return i >= 0 && i < static_cast<int>(N) ? QString::fromLatin1(names[i].data(), names[i].size())
                                             : QString::number(i);
}

} // namespace

ThemeFamily JsonCodec<ThemeFamily>::Read(const JsonNode& node, const JsonReadOptions&)
{
    return static_cast<ThemeFamily>(Detail::ReadEnumeration(node, FamilyNames, std::size(FamilyNames)));
}

void JsonCodec<ThemeFamily>::Write(JsonWriter& writer, ThemeFamily value)
{
    Detail::WriteEnumeration(writer, static_cast<int>(value), FamilyNames, std::size(FamilyNames));
}

QString JsonCodec<ThemeFamily>::Text(ThemeFamily value)
{
    return EnumText(value, FamilyNames);
}

ThemeBrightness JsonCodec<ThemeBrightness>::Read(const JsonNode& node, const JsonReadOptions&)
{
    return static_cast<ThemeBrightness>(
        Detail::ReadEnumeration(node, BrightnessNames, std::size(BrightnessNames)));
}

void JsonCodec<ThemeBrightness>::Write(JsonWriter& writer, ThemeBrightness value)
{
    Detail::WriteEnumeration(writer, static_cast<int>(value), BrightnessNames, std::size(BrightnessNames));
}

QString JsonCodec<ThemeBrightness>::Text(ThemeBrightness value)
{
    return EnumText(value, BrightnessNames);
}

const AppearanceOptions& AppearanceOptions::Default()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const AppearanceOptions value;
    return value;
}

bool AppearanceOptions::IsDark(bool desktopIsDark) const noexcept
{
    // Light and Dark override the desktop; System, like a value that names no member, falls
    // through to the desktop's setting.
    switch (Brightness_) {
    case ThemeBrightness::Light:
        return false;
    case ThemeBrightness::Dark:
        return true;
    default:
        return desktopIsDark;
    }
}

} // namespace Tarnivex::Contracts
