#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::Workspace {

// The text of a count badge in the side menu: none up to 0, the count up to 99, then "99+".
class CountBadge {
public:
    CountBadge() = delete;
    static std::optional<QString> Label(int count);
};

} // namespace Tarnivex::Workspace
