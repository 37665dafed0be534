#pragma once
// Version texts of releases: "1.4.2", "2.0", "1.4.2-beta.1" (read as 1.4.2), "2.0.0+build7" (read as 2.0.0).
// A suffix holds only ASCII letters, digits, ".", "-" and "+": "1.0.0-../x" is no version.
#include <QString>

#include <compare>
#include <optional>

namespace Tarnivex::App {

struct ReleaseVersion {
    int Major = 0;
    int Minor = 0;
    int Build = -1;    // -1: not written; sorts before 0, so 1.2 is older than 1.2.0
    int Revision = -1; // -1: not written

    auto operator<=>(const ReleaseVersion&) const = default;
};

class AgentUpdate {
public:
    // The version a text names, or nothing when the text is not a version.
    static std::optional<ReleaseVersion> TryParse(const QString& text);
    // A candidate that is not a version is never newer; a current text that is not a version is older
    // than any candidate that is one.
    static bool IsNewer(const QString& candidate, const QString& current);
};

} // namespace Tarnivex::App
