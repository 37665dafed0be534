#pragma once

#include "localization/Environment.h"

#include <QByteArray>
#include <QString>

namespace Tarnivex::App {

class ErrorLog;

// Lists the console in the desktop's application menu when it runs from an AppImage: a desktop entry
// that launches that AppImage and groups the windows by their X11 class, and the 256 × 256 icon.
class LinuxDesktopEntry {
public:
    // APPDIR's last component begins with "appimage_extracted_".
    static bool
    IsExtracted(const Localization::Environment& environment = Localization::Environment::Process());

    // When extracted, sets APPIMAGE_EXTRACT_AND_RUN=1 for this process and those it starts.
    static void
    KeepExtractionMode(const Localization::Environment& environment = Localization::Environment::Process());

    // Writes the icon and the entry when they changed; failures go to the error log under
    // "menu des applications". Does nothing without an AppImage.
    static void Install(const ErrorLog& log,
                        const Localization::Environment& environment = Localization::Environment::Process());

    // The entry's text for the AppImage at `appImage`.
    static QString EntryText(const QString& appImage, bool extracted);

    // The Exec argument: quoted, with ", $, \ and ` escaped and % doubled.
    static QString Quote(const QString& path);

    // Leaves the file alone (time stamps included) when it already holds exactly these bytes; otherwise
    // replaces it whole through a temporary file.
    static void WriteIfChanged(const QString& path, const QByteArray& bytes);

    // The icon's bytes, built into the program.
    static QByteArray IconBytes();
};

} // namespace Tarnivex::App
