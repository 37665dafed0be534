#pragma once

#include <QString>

#include <vector>

namespace Tarnivex::App {

// One sound device of the sound server: its id and display name.
struct AudioDevice {
    QString Id;
    QString Name;
    bool operator==(const AudioDevice&) const = default;
};

// One entry of a sound device list. A null id is the system's default device.
struct AudioChoice {
    QString Id;
    QString Label;
    bool IsUnplugged = false;

    bool operator==(const AudioChoice& other) const
    {
        return Id.isNull() == other.Id.isNull() && Id == other.Id && Label == other.Label &&
               IsUnplugged == other.IsUnplugged;
    }
    QString ToString() const { return Label; }
};

class AudioChoices {
public:
    AudioChoices() = delete;

    // The default entry, the devices in the order given, and the chosen device marked unplugged when it
    // is not among them.
    static std::vector<AudioChoice> Build(const std::vector<AudioDevice>& devices, const QString& chosenId,
                                          const QString& chosenName);

    // The entry with that id (null matches the default entry), else the first entry; none for an empty
    // list.
    static const AudioChoice* Selected(const std::vector<AudioChoice>& choices, const QString& id);
};

} // namespace Tarnivex::App
