#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace Tarnivex::Files {

// Paths of the customer's computer, in Windows or Unix form.
class SidePaths {
public:
    // The backslash for a drive path ("C:", "C:\Users"), a network path ("\\host") or any path holding a
    // backslash; "/" otherwise.
    static QChar SeparatorOf(const QString& path);
    static QString Combine(const QString& folder, const QString& name);
    // The last part after trailing separators are removed ("" for "/", "C:" for "C:\").
    static QString NameOf(const QString& path);
    // The parent folder of a path of either system; none at the top of a tree ("/", "C:\") or for an
    // empty path; a drive letter parent gets its backslash back, a folder under "/" gives "/".
    static std::optional<QString> Parent(const std::optional<QString>& path);
};

} // namespace Tarnivex::Files
