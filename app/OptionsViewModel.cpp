/*
 * Holds the audio choices of the options page and writes each change by the user to the store. The
 * constructor loads the stored options, hands the device ids to the device service and selects the
 * matching entries. A later selection passes through a setter, which updates current_, applies and
 * saves it, and then signals. The updating_ flag marks selections made by the code itself, which
 * must not be saved as if the user had made them.
 */
#include "OptionsViewModel.h"

#include "OptionChoiceLists.h"

#include "localization/ArgumentError.h"
#include "localization/AudioTexts.h"

namespace Tarnivex::App {
namespace {

// Called while the members are initialised, so that a null store throws before Load is called
// through it.
const std::shared_ptr<const AudioOptionsStore>& Checked(const std::shared_ptr<const AudioOptionsStore>& store)
{
    if (!store)
        throw Localization::ArgumentError("store");
    return store;
}

QString WarningOf(const std::optional<AudioChoice>& selected)
{
    return selected && selected->IsUnplugged ? Localization::AudioTexts::UnpluggedWarning() : QString();
}

} // namespace

OptionsViewModel::OptionsViewModel(std::shared_ptr<const AudioOptionsStore> store,
                                   AudioDeviceService& devices, Core::TimeSource& time, QObject* parent)
    : Core::ViewModelBase(parent), store_(Checked(store)), devices_(devices),
      timer_(time, [this] { return RefreshAsync(); }), current_(store_->Load())
{
    devices_.Prefer(current_.OutputId(), current_.InputId());
    // No device has been listed yet, so both lists start from the stored choice alone.
    outputs_ = AudioChoices::Build(std::vector<AudioDevice>(), current_.OutputId(), current_.OutputName());
    inputs_ = AudioChoices::Build(std::vector<AudioDevice>(), current_.InputId(), current_.InputName());
    Select();
    updating_ = true;
    microphoneAtStart_ = current_.MicrophoneAtStart();
    clientSoundAtStart_ = current_.ClientSoundAtStart();
    updating_ = false;
}

OptionsViewModel::~OptionsViewModel() = default;

void OptionsViewModel::Select()
{
    // The earlier value is put back, not false, so a call made inside another guarded stretch does
    // not lift that guard; the catch does the same when a setter throws.
    const bool wasUpdating = updating_;
    updating_ = true;
    try {
        SetSelectedOutput(OptionalOf(AudioChoices::Selected(outputs_, current_.OutputId())));
        SetSelectedInput(OptionalOf(AudioChoices::Selected(inputs_, current_.InputId())));
    } catch (...) {
        updating_ = wasUpdating;
        throw;
    }
    updating_ = wasUpdating;
}

void OptionsViewModel::SetSelectedOutput(const std::optional<AudioChoice>& value)
{
    if (value == selectedOutput_)
        return;
    selectedOutput_ = value;
    // Runs before the signals, so a slot that reads the options finds the new choice already
    // saved.
    OnOutputChanged();
    Q_EMIT selectedOutputChanged();
    // The warning is computed from the selection and has no field of its own, so its signals go
    // out with each new selection.
    Q_EMIT outputWarningChanged();
    Q_EMIT hasOutputWarningChanged();
}

void OptionsViewModel::SetSelectedInput(const std::optional<AudioChoice>& value)
{
    if (value == selectedInput_)
        return;
    selectedInput_ = value;
    OnInputChanged();
    Q_EMIT selectedInputChanged();
    Q_EMIT inputWarningChanged();
    Q_EMIT hasInputWarningChanged();
}

void OptionsViewModel::OnOutputChanged()
{
    // Nothing is saved for a selection made by Select, for no selection, or for an entry whose id
    // is already the stored one.
    if (updating_ || !selectedOutput_ || SameId(selectedOutput_->Id, current_.OutputId()))
        return;
    const QString& id = selectedOutput_->Id;
    // A null id is stored with a null name, since its label names no device.
    current_ = current_.WithOutput(id, id.isNull() ? QString() : selectedOutput_->Label);
    Apply();
}

void OptionsViewModel::OnInputChanged()
{
    if (updating_ || !selectedInput_ || SameId(selectedInput_->Id, current_.InputId()))
        return;
    const QString& id = selectedInput_->Id;
    current_ = current_.WithInput(id, id.isNull() ? QString() : selectedInput_->Label);
    Apply();
}

void OptionsViewModel::Apply()
{
    // The service takes both ids at once, so a new output also hands over the unchanged input. It
    // comes before the save: if Save throws, the devices have already been switched.
    devices_.Prefer(current_.OutputId(), current_.InputId());
    store_->Save(current_);
}

void OptionsViewModel::SetMicrophoneAtStart(bool value)
{
    if (value == microphoneAtStart_)
        return;
    microphoneAtStart_ = value;
    // Under the guard the field and the signal still change, but nothing is written. No device is
    // involved, so Apply is not needed.
    if (!updating_) {
        current_ = current_.WithMicrophoneAtStart(value);
        store_->Save(current_);
    }
    Q_EMIT microphoneAtStartChanged();
}

void OptionsViewModel::SetClientSoundAtStart(bool value)
{
    if (value == clientSoundAtStart_)
        return;
    clientSoundAtStart_ = value;
    if (!updating_) {
        current_ = current_.WithClientSoundAtStart(value);
        store_->Save(current_);
    }
    Q_EMIT clientSoundAtStartChanged();
}

QCoro::Task<> OptionsViewModel::RefreshAsync()
{
    // No device lists on this system: the sound server's default devices are the ones used.
    if (!CanChooseDevices() || refreshing_)
        co_return;
}

QStringList OptionsViewModel::OutputLabels() const
{
    return LabelsOf(outputs_);
}

QStringList OptionsViewModel::InputLabels() const
{
    return LabelsOf(inputs_);
}

int OptionsViewModel::SelectedOutputIndex() const
{
    return IndexOf(outputs_, selectedOutput_);
}

int OptionsViewModel::SelectedInputIndex() const
{
    return IndexOf(inputs_, selectedInput_);
}

// An index from the view ends in the same setter as an entry, so it is saved and signalled alike.
void OptionsViewModel::SetSelectedOutputIndex(int index)
{
    SetSelectedOutput(EntryAt(outputs_, index));
}

void OptionsViewModel::SetSelectedInputIndex(int index)
{
    SetSelectedInput(EntryAt(inputs_, index));
}

QString OptionsViewModel::OutputWarning() const
{
    return WarningOf(selectedOutput_);
}

QString OptionsViewModel::InputWarning() const
{
    return WarningOf(selectedInput_);
}

} // namespace Tarnivex::App
