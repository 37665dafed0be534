/*
 * Builds the entries of a camera list and finds the selected one, with its texts in four
 * languages. Build puts an automatic entry with a null id first, then the cameras present, then
 * the chosen camera if it is absent. Selected looks an id up in such a list and falls back on the
 * front entry, which Build makes the automatic one. Both compare ids through SameId, and the
 * labels come from a single table built on first use.
 */
#include "CameraChoices.h"

#include "localization/TextArg.h"
#include "localization/TextFormat.h"
#include "localization/TextTable.h"

#include <algorithm>
#include <array>

namespace Tarnivex::App {
namespace {

// The camera texts of the options page, until they join the media texts of the capture side.
constexpr const char* Keys[] = {"CameraAutomatic", "CameraChosen", "CameraUnplugged",
                                "CameraUnpluggedWarning"};
// The identity order, because the four keys already ascend: CameraUnplugged is a prefix of
// CameraUnpluggedWarning and so comes before it.
constexpr int Sorted[] = {0, 1, 2, 3};
constexpr const char* Languages[] = {"en", "de", "fr", "it"};
// Position is the only link to Keys: TextAt(2) must find the "{0}" text in each language array, so
// a text added or moved here moves in all four and in Keys.
constexpr const char* English[] = {
    "Automatic (first camera found)", "Chosen camera", "{0} (unplugged)",
    "This camera is not plugged in: the first camera found replaces it. It will be used again as soon as it "
    "is plugged back in."};
constexpr const char* German[] = {
    "Automatisch (erste gefundene Kamera)", "Gewählte Kamera", "{0} (nicht angeschlossen)",
    "Diese Kamera ist nicht angeschlossen: Die erste gefundene Kamera ersetzt sie. Sie wird wieder "
    "verwendet, sobald sie erneut angeschlossen ist."};
constexpr const char* French[] = {
    "Automatique (première caméra trouvée)", "Caméra choisie", "{0} (débranchée)",
    "Cette caméra n'est pas branchée : la première caméra trouvée la remplace. Elle sera de nouveau "
    "utilisée dès qu'elle sera rebranchée."};
constexpr const char* Italian[] = {
    "Automatica (prima fotocamera trovata)", "Fotocamera scelta", "{0} (scollegata)",
    "Questa fotocamera non è collegata: la sostituisce la prima fotocamera trovata. Verrà usata di nuovo "
    "non appena sarà ricollegata."};
// Same order as Languages: the German texts stand at index 1 because "de" does.
constexpr const char* const* Texts[] = {English, German, French, Italian};

const Localization::TextTable& Table()
{
    static const Localization::TextTable table{"CameraTexts", 4, Keys, Sorted, 4, Languages, Texts};
    return table;
}

bool SameId(const QString& a, const QString& b)
{
    // QString's == takes a null and an empty string as equal; the extra test keeps the null id,
    // the automatic entry, apart from an empty one.
    return a.isNull() == b.isNull() && a == b;
}

} // namespace

QString CameraTexts::CameraAutomatic()
{
    return Table().TextAt(0);
}

QString CameraTexts::CameraChosen()
{
    return Table().TextAt(1);
}

QString CameraTexts::CameraUnplugged(const QString& name)
{
    const std::array<Localization::TextArg, 1> args{Localization::TextArg(name)};
    return Localization::FormatText(Table().TextAt(2), args);
}

QString CameraTexts::CameraUnpluggedWarning()
{
    return Table().TextAt(3);
}

std::vector<CameraChoice> CameraChoices::Build(const std::vector<CameraDevice>& cameras,
                                               const QString& chosenId, const QString& chosenName)
{
    std::vector<CameraChoice> choices;
    // Room for the two entries that may join the cameras, automatic and unplugged: three cameras
    // give at most five entries.
    choices.reserve(cameras.size() + 2);
    choices.push_back(CameraChoice{QString(), CameraTexts::CameraAutomatic(), false});
    for (const auto& camera : cameras)
        choices.push_back(CameraChoice{camera.Id, camera.Name, false});
    const bool present = std::any_of(cameras.begin(), cameras.end(),
                                     [&](const CameraDevice& camera) { return SameId(camera.Id, chosenId); });
    if (!chosenId.isNull() && !present) {
        // Without a remembered name the generic text fills the placeholder, which gives "Chosen
        // camera (unplugged)" in English.
        const QString name = chosenName.isNull() ? CameraTexts::CameraChosen() : chosenName;
        choices.push_back(CameraChoice{chosenId, CameraTexts::CameraUnplugged(name), true});
    }
    return choices;
}

const CameraChoice* CameraChoices::Selected(const std::vector<CameraChoice>& choices, const QString& id)
{
    for (const auto& choice : choices)
        if (SameId(choice.Id, id))
            return &choice;
    // The pointer leads into the caller's vector and holds only as long as that vector is neither
    // changed nor destroyed.
    return choices.empty() ? nullptr : &choices.front();
}

} // namespace Tarnivex::App
