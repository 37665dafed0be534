/*
 * Gives QML index-based access to two device lists and two start switches, all backed by one
 * stored record. The view works with positions, which the inline index setters turn into entries
 * before SetSelectedOutput and SetSelectedInput compare, save and emit. current_ is what gets
 * saved, while the lists and switch fields hold what is shown; the two differ when a selection is
 * cleared. The timer calls RefreshAsync every three seconds between StartTimer and StopTimer.
 */
#pragma once

#include "app/options/AudioChoices.h"
#include "app/options/AudioDevices.h"
#include "app/options/AudioOptionsStore.h"
#include "app/options/OptionChoiceLists.h"
#include "app/options/RefreshTimer.h"
#include "core/ViewModelBase.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::App {

// The sound block of the options section: the microphone and the output device, and the sound at the
// start of a support session. On this system the sound server's default devices are always used, so the
// page offers no device lists; the stored choice still shows, as unplugged.
class OptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(QStringList outputs READ OutputLabels NOTIFY outputsChanged FINAL)
    Q_PROPERTY(QStringList inputs READ InputLabels NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int selectedOutputIndex READ SelectedOutputIndex WRITE SetSelectedOutputIndex NOTIFY
                   selectedOutputChanged FINAL)
    Q_PROPERTY(int selectedInputIndex READ SelectedInputIndex WRITE SetSelectedInputIndex NOTIFY
                   selectedInputChanged FINAL)
    Q_PROPERTY(QString outputWarning READ OutputWarning NOTIFY outputWarningChanged FINAL)
    Q_PROPERTY(bool hasOutputWarning READ HasOutputWarning NOTIFY hasOutputWarningChanged FINAL)
    Q_PROPERTY(QString inputWarning READ InputWarning NOTIFY inputWarningChanged FINAL)
    Q_PROPERTY(bool hasInputWarning READ HasInputWarning NOTIFY hasInputWarningChanged FINAL)
    Q_PROPERTY(bool microphoneAtStart READ MicrophoneAtStart WRITE SetMicrophoneAtStart NOTIFY
                   microphoneAtStartChanged FINAL)
    Q_PROPERTY(bool clientSoundAtStart READ ClientSoundAtStart WRITE SetClientSoundAtStart NOTIFY
                   clientSoundAtStartChanged FINAL)
    Q_PROPERTY(bool canChooseDevices READ CanChooseDevices CONSTANT FINAL)
public:
    // A null store is a Core::ArgumentError naming "store".
    explicit OptionsViewModel(std::shared_ptr<const AudioOptionsStore> store,
                              AudioDeviceService& devices = AudioDevices::Shared(),
                              Core::TimeSource& time = Core::TimeSource::System(), QObject* parent = nullptr);
    ~OptionsViewModel() override;

    // The record as last loaded or changed, held in memory; a later edit of the file from
    // elsewhere does not show here.
    const Contracts::AudioOptions& Current() const { return current_; }
    const std::vector<AudioChoice>& Outputs() const { return outputs_.Entries(); }
    const std::vector<AudioChoice>& Inputs() const { return inputs_.Entries(); }
    const std::optional<AudioChoice>& SelectedOutput() const { return outputs_.Selected(); }
    const std::optional<AudioChoice>& SelectedInput() const { return inputs_.Selected(); }
    // None clears the shown selection but keeps the stored device; an equal value changes nothing
    // and emits nothing.
    void SetSelectedOutput(const std::optional<AudioChoice>& value);
    void SetSelectedInput(const std::optional<AudioChoice>& value);

    QStringList OutputLabels() const { return outputs_.Labels(); }
    QStringList InputLabels() const { return inputs_.Labels(); }
    // -1 when nothing is selected or the selected entry is not in the list.
    int SelectedOutputIndex() const { return outputs_.SelectedIndex(); }
    int SelectedInputIndex() const { return inputs_.SelectedIndex(); }
    // With two entries, 0 and 1 each pick one; -1 or 2 clears the selection and saves nothing.
    void SetSelectedOutputIndex(int index) { SetSelectedOutput(outputs_.At(index)); }
    void SetSelectedInputIndex(int index) { SetSelectedInput(inputs_.At(index)); }

    QString OutputWarning() const;
    // Computed from the selected entry at each call, so there is no field to keep up to date.
    bool HasOutputWarning() const { return !OutputWarning().isNull(); }
    QString InputWarning() const;
    bool HasInputWarning() const { return !InputWarning().isNull(); }

    bool MicrophoneAtStart() const { return microphoneAtStart_; }
    bool ClientSoundAtStart() const { return clientSoundAtStart_; }
    void SetMicrophoneAtStart(bool value);
    void SetClientSoundAtStart(bool value);

    // The answer is fixed, in line with the CONSTANT property: QML reads it without a signal to
    // follow.
    bool CanChooseDevices() const { return false; }

    // Completes at once here: there are no device lists to follow.
    QCoro::Task<> RefreshAsync();

    // The home page runs the timer while the options section is shown.
    void StartTimer() { timer_.Start(); }
    // May be called when the timer is not running; a later StartTimer arms it afresh.
    void StopTimer() { timer_.Stop(); }
    bool IsTimerRunning() const { return timer_.IsRunning(); }
    void Dispose() override { timer_.Stop(); }

Q_SIGNALS:
    void outputsChanged();
    void inputsChanged();
    // Emitted together with the two output warning signals, even when the warning text stays the
    // same.
    void selectedOutputChanged();
    void selectedInputChanged();
    void outputWarningChanged();
    void hasOutputWarningChanged();
    void inputWarningChanged();
    void hasInputWarningChanged();
    void microphoneAtStartChanged();
    void clientSoundAtStartChanged();

private:
    void Select();
    void OnOutputChanged();
    void OnInputChanged();
    void Apply();

    // Declared before current_, which is loaded through it during construction.
    std::shared_ptr<const AudioOptionsStore> store_;
    // Not owned; it must outlive this object.
    AudioDeviceService& devices_;
    RefreshTimer timer_;
    Contracts::AudioOptions current_;
    DeviceList<AudioChoice> outputs_;
    DeviceList<AudioChoice> inputs_;
    bool microphoneAtStart_ = false;
    bool clientSoundAtStart_ = false;
    // While true, the setters change what is shown and emit their signals but leave current_ and
    // the file alone.
    bool updating_ = false;
    bool refreshing_ = false;
};

} // namespace Tarnivex::App
