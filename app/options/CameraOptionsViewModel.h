#pragma once

#include "app/options/CameraChoices.h"
#include "app/options/CameraOptionsStore.h"
#include "app/options/OptionChoiceLists.h"
#include "app/options/RefreshTimer.h"
#include "core/ViewModelBase.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::App {

// The camera block of the options section: the camera that films the technician in a chat. The list
// follows the cameras present while the section is shown; the stored camera stays listed, as unplugged,
// when it is gone.
class CameraOptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(QStringList choices READ ChoiceLabels NOTIFY choicesChanged FINAL)
    Q_PROPERTY(int selectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY selectedChanged FINAL)
    Q_PROPERTY(QString warning READ Warning NOTIFY warningChanged FINAL)
    Q_PROPERTY(bool hasWarning READ HasWarning NOTIFY hasWarningChanged FINAL)
    Q_PROPERTY(bool canChoose READ CanChoose CONSTANT FINAL)
public:
    // A null store is a Core::ArgumentError naming "store".
    CameraOptionsViewModel(std::shared_ptr<const CameraOptionsStore> store, CameraService& cameras,
                           Core::TimeSource& time = Core::TimeSource::System(), QObject* parent = nullptr);
    ~CameraOptionsViewModel() override;

    const Contracts::CameraOptions& Current() const { return current_; }
    const std::vector<Media::Video::CameraChoice>& Choices() const { return choices_.Entries(); }
    const std::optional<Media::Video::CameraChoice>& Selected() const { return choices_.Selected(); }
    void SetSelected(const std::optional<Media::Video::CameraChoice>& value);

    QStringList ChoiceLabels() const { return choices_.Labels(); }
    int SelectedIndex() const { return choices_.SelectedIndex(); }
    void SetSelectedIndex(int index) { SetSelected(choices_.At(index)); }
    QString Warning() const;
    bool HasWarning() const { return !Warning().isNull(); }
    bool CanChoose() const { return canChoose_; }

    // Lists the cameras on a worker thread and fills the list with them; at most one runs at a time.
    QCoro::Task<> RefreshAsync();

    // The home page runs the timer while the options section is shown.
    void StartTimer() { timer_.Start(); }
    void StopTimer() { timer_.Stop(); }
    bool IsTimerRunning() const { return timer_.IsRunning(); }
    void Dispose() override { timer_.Stop(); }

Q_SIGNALS:
    void choicesChanged();
    void selectedChanged();
    void warningChanged();
    void hasWarningChanged();

private:
    void Fill(std::vector<Media::Video::CameraChoice> entries);

    std::shared_ptr<const CameraOptionsStore> store_;
    CameraService& cameras_;
    RefreshTimer timer_;
    bool canChoose_;
    Contracts::CameraOptions current_;
    DeviceList<Media::Video::CameraChoice> choices_;
    bool updating_ = false;
    bool refreshing_ = false;
};

} // namespace Tarnivex::App
