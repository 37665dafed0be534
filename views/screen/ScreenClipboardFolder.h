#pragma once

#include <QString>

namespace Tarnivex::Views {

// The per-view folder that receives the customer's clipboard files: "Kestova Presse-papiers" in the
// temporary folder, then 12 random hexadecimal digits. Both levels are made 0700 and must be this user's
// own folders, never links: the temporary folder is shared, so a name planted there by someone else is
// refused and nothing is written through it. Safe to use from any thread (the path never changes).
class ScreenClipboardFolder {
public:
    static constexpr const char* ParentName = "Kestova Presse-papiers";

    // A new random folder name under the temporary folder.
    ScreenClipboardFolder();
    // For tests: under `root` in place of the temporary folder.
    explicit ScreenClipboardFolder(const QString& root);

    const QString& Path() const { return path_; }
    // Makes (or checks) both levels; std::system_error when a level is a link, not a folder or another
    // user's.
    void Ensure() const;
    // The place for a received file: the sanitized name inside the folder (made and checked first).
    QString Target(const QString& name) const;
    // Deletes the folder and what it holds, never following a link; std::system_error on failure.
    void Clear() const;

private:
    QString parent_;
    QString path_;
};

} // namespace Tarnivex::Views
