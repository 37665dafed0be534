/*
 * Keeps the stored sound options, the entries shown for them and the device service in step. The
 * constructor loads the record and selects its entries with saving held back by updating_; after
 * that a pick goes through a setter, which updates current_, hands the ids to the service, saves
 * the file and then emits the signals. The two start switches take the same path without the
 * device service.
 */
#include "app/options/OptionsViewModel.h"

#include "core/Errors.h"
#include "localization/AudioTexts.h"

namespace Tarnivex::App {
namespace {

const std::shared_ptr<const AudioOptionsStore>& Checked(const std::shared_ptr<const AudioOptionsStore>& store)
{
    // Runs in the member initializers, before store_->Load() dereferences the pointer.
    if (!store)
        throw Core::ArgumentError("store");
    return store;
}

QString WarningOf(const DeviceList<AudioChoice>& devices)
{
    // A null string stands for no warning; HasOutputWarning and HasInputWarning test for null, not
    // for empty.
    return devices.IsSelectedUnplugged() ? Localization::AudioTexts::UnpluggedWarning() : QString();
}

} // namespace

OptionsViewModel::OptionsViewModel(std::shared_ptr<const AudioOptionsStore> store,
                                   AudioDeviceService& devices, Core::TimeSource& time, QObject* parent)
    : Core::ViewModelBase(parent), store_(Checked(store)), devices_(devices),
      timer_(time, [this] { return RefreshAsync(); }), current_(store_->Load())
{
    devices_.Prefer(current_.OutputId(), current_.InputId());
    // No present devices are passed, so the entries can come only from the stored id and name.
    outputs_.Replace(
        AudioChoices::Build(std::vector<AudioDevice>(), current_.OutputId(), current_.OutputName()));
    inputs_.Replace(
        AudioChoices::Build(std::vector<AudioDevice>(), current_.InputId(), current_.InputName()));
    Select();
    updating_ = true;
    microphoneAtStart_ = current_.MicrophoneAtStart();
    clientSoundAtStart_ = current_.ClientSoundAtStart();
    updating_ = false;
}

OptionsViewModel::~OptionsViewModel() = default;

void OptionsViewModel::Select()
{
    // The former value is put back rather than false, also when an exception passes, so a caller
    // that already holds the guard keeps it.
    const bool wasUpdating = updating_;
    updating_ = true;
    try {
        SetSelectedOutput(OptionalOf(AudioChoices::Selected(outputs_.Entries(), current_.OutputId())));
        SetSelectedInput(OptionalOf(AudioChoices::Selected(inputs_.Entries(), current_.InputId())));
    } catch (...) {
        updating_ = wasUpdating;
        throw;
    }
    updating_ = wasUpdating;
}

void OptionsViewModel::SetSelectedOutput(const std::optional<AudioChoice>& value)
{
    if (!outputs_.Select(value))
        return;
    // Saved before the signals, so a handler that reads Current() sees the new choice.
    OnOutputChanged();
    Q_EMIT selectedOutputChanged();
    Q_EMIT outputWarningChanged();
    Q_EMIT hasOutputWarningChanged();
}

void OptionsViewModel::SetSelectedInput(const std::optional<AudioChoice>& value)
{
    if (!inputs_.Select(value))
        return;
    OnInputChanged();
    Q_EMIT selectedInputChanged();
    Q_EMIT inputWarningChanged();
    Q_EMIT hasInputWarningChanged();
}

void OptionsViewModel::OnOutputChanged()
{
    const std::optional<AudioChoice>& selected = outputs_.Selected();
    // A cleared selection leaves the stored device in place. Picking the entry with a null id
    // while "alsa.1" is stored goes on to be saved; picking "alsa.1" again stops here.
    if (updating_ || !selected || SameId(selected->Id, current_.OutputId()))
        return;
    const QString& id = selected->Id;
    // The label of the entry without an id is not stored as a device name.
    current_ = current_.WithOutput(id, id.isNull() ? QString() : selected->Label);
    Apply();
}

void OptionsViewModel::OnInputChanged()
{
    const std::optional<AudioChoice>& selected = inputs_.Selected();
    if (updating_ || !selected || SameId(selected->Id, current_.InputId()))
        return;
    const QString& id = selected->Id;
    current_ = current_.WithInput(id, id.isNull() ? QString() : selected->Label);
    Apply();
}

void OptionsViewModel::Apply()
{
    devices_.Prefer(current_.OutputId(), current_.InputId());
    store_->Save(current_);
}

void OptionsViewModel::SetMicrophoneAtStart(bool value)
{
    if (value == microphoneAtStart_)
        return;
    microphoneAtStart_ = value;
    if (!updating_) {
        // The devices stay the same, so the file is saved without a call to Prefer.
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

QString OptionsViewModel::OutputWarning() const
{
    return WarningOf(outputs_);
}

QString OptionsViewModel::InputWarning() const
{
    return WarningOf(inputs_);
}

} // namespace Tarnivex::App
