/*
 * Builds the entries of a sound device list and finds the one to show as selected, keeping a
 * chosen device visible while it is unplugged.
 */
#include "app/options/AudioChoices.h"

#include "localization/AudioTexts.h"

#include <algorithm>

namespace Tarnivex::App {

using Localization::AudioTexts;

std::vector<AudioChoice> AudioChoices::Build(const std::vector<AudioDevice>& devices, const QString& chosenId,
                                             const QString& chosenName)
{
    std::vector<AudioChoice> choices;
    // Room for the default entry in front and a possible unplugged entry at the end.
    choices.reserve(devices.size() + 2);
    choices.push_back(AudioChoice{QString(), AudioTexts::DefaultDevice(), false});
    for (const auto& device : devices)
        choices.push_back(AudioChoice{device.Id, device.Name, false});
    // A device with a null id can't count as the chosen one, as null means the default entry.
    const bool present = std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& device) {
        return !device.Id.isNull() && device.Id == chosenId;
    });
    if (!chosenId.isNull() && !present) {
        const QString name = chosenName.isNull() ? AudioTexts::ChosenDevice() : chosenName;
        choices.push_back(AudioChoice{chosenId, AudioTexts::Unplugged(name), true});
    }
    return choices;
}

// The result points into the given vector and is valid only as long as its elements stay in place.
const AudioChoice* AudioChoices::Selected(const std::vector<AudioChoice>& choices, const QString& id)
{
    // QString treats null and empty as equal, so nullness is compared separately to keep an empty
    // id from matching the default entry.
    for (const auto& choice : choices)
        if (choice.Id.isNull() == id.isNull() && choice.Id == id)
            return &choice;
    return choices.empty() ? nullptr : &choices.front();
}

} // namespace Tarnivex::App
