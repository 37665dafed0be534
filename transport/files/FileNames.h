#pragma once

#include <QString>

namespace Tarnivex::Transport::Files {

// Safe names for files that come from the other computer, and free names in a folder.
class FileNames {
public:
    // A plain file name: no folder part, no control or reserved characters, no device name, no leading dot,
    // at most 200 UTF-16 units; never empty.
    static QString Sanitize(const QString& name);
    // The full path of `name` in `folder`, or of "stem (n).ext" when that is taken by a file, a folder or a
    // link.
    static QString Unique(const QString& folder, const QString& name);
};

} // namespace Tarnivex::Transport::Files
