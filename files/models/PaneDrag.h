#pragma once

#include "files/sides/IFileSide.h"

#include <QList>
#include <QPointer>

namespace Tarnivex::Files {

class FilePaneViewModel;

// The drag format of drags between the panes. It never leaves the program: the record itself goes to the
// drop, nothing is serialised or offered to other programs.
inline constexpr char PaneFormat[] = "kestova-file-pane";

// What a drag between the panes carries: the pane it started in, and the entries selected when it started.
struct PaneDrag {
    QPointer<FilePaneViewModel> Source;
    QList<FolderEntry> Entries;

    bool operator==(const PaneDrag& other) const
    {
        return Source == other.Source && Entries == other.Entries;
    }
};

} // namespace Tarnivex::Files
