#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::App {

// Paths on the remote computer, Windows or Unix style alike.
class ClientPaths {
public:
    ClientPaths() = delete;

    // The parent folder; none for an empty path, a bare name, a drive alone or the root.
    // "C:/Users" gives "C:/" (a drive keeps its separator), "/home" gives "/".
    static std::optional<QString> Parent(const QString& path);
};

} // namespace Tarnivex::App
