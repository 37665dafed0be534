#pragma once

#include <QString>

#include <vector>

namespace Tarnivex::App {

// One camera present on this computer.
struct CameraDevice {
    QString Id;
    QString Name;
    bool operator==(const CameraDevice&) const = default;
};

// One entry of the camera list. A null id is the automatic entry (the first camera found).
struct CameraChoice {
    QString Id;
    QString Label;
    bool IsUnplugged = false;

    bool operator==(const CameraChoice& other) const
    {
        return Id.isNull() == other.Id.isNull() && Id == other.Id && Label == other.Label &&
               IsUnplugged == other.IsUnplugged;
    }
    QString ToString() const { return Label; }
};

// The cameras as the options page sees them. The capture side implements it over Video4Linux2; a test
// gives its own, since no camera exists on a build machine.
class CameraService {
public:
    virtual ~CameraService() = default;
    // Whether camera capture exists on this system.
    virtual bool IsSupported() const = 0;
    // The cameras present now. Blocks on device I/O: called on a worker thread. A listing that fails
    // gives an empty list.
    virtual std::vector<CameraDevice> List() const = 0;
    // Null or empty: automatic. A camera in use switches to it. Never fails.
    virtual void Prefer(const QString& id) = 0;
};

// The camera texts of the options page, in the current language.
class CameraTexts {
public:
    CameraTexts() = delete;
    static QString CameraAutomatic();
    static QString CameraChosen();
    static QString CameraUnplugged(const QString& name);
    static QString CameraUnpluggedWarning();
};

class CameraChoices {
public:
    CameraChoices() = delete;

    // The automatic entry, the cameras in list order, and the chosen camera marked unplugged when it is
    // not among them.
    static std::vector<CameraChoice> Build(const std::vector<CameraDevice>& cameras, const QString& chosenId,
                                           const QString& chosenName);

    // The entry with that id (null matches the automatic entry), else the first entry; none for an
    // empty list.
    static const CameraChoice* Selected(const std::vector<CameraChoice>& choices, const QString& id);
};

} // namespace Tarnivex::App
