#pragma once
// The updates block of the options section: the installed version, a check on demand with its result in
// one status line, and the install of a found update, which closes the console so that the updater can
// replace it. Installing is refused while a customer is connected.
#include "AppUpdate.h"
#include "app/shell/ErrorLog.h"
#include "core/Command.h"
#include "core/ViewModelBase.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tarnivex::App {

class UpdateOptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(QString description READ Description CONSTANT FINAL)
    Q_PROPERTY(QString status READ Status NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool hasStatus READ HasStatus NOTIFY hasStatusChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(bool hasUpdate READ HasUpdate NOTIFY hasUpdateChanged FINAL)
    Q_PROPERTY(QString installLabel READ InstallLabel NOTIFY installLabelChanged FINAL)
    Q_PROPERTY(bool installBlocked READ InstallBlocked NOTIFY installBlockedChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* checkCommand READ CheckCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* installCommand READ InstallCommand CONSTANT FINAL)
public:
    // `mayInstall`: true when the console may close now; `close`: shuts the console down.
    UpdateOptionsViewModel(std::function<bool()> mayInstall, std::function<void()> close,
                           const ErrorLog& errorLog,
                           std::shared_ptr<AppUpdate> update = std::make_shared<AppUpdate>(),
                           QObject* parent = nullptr);

    QString Description() const { return description_; }
    QString Status() const { return status_; }
    bool HasStatus() const { return !status_.isEmpty(); }
    bool IsBusy() const { return isBusy_; }
    bool HasUpdate() const { return hasUpdate_; }
    QString InstallLabel() const { return installLabel_; }
    bool InstallBlocked() const { return hasUpdate_ && !mayInstall_(); }
    Core::Command* CheckCommand();
    Core::Command* InstallCommand();

    // The permission depends on support sessions that change elsewhere: the home page calls this each time
    // the options section is shown.
    Q_INVOKABLE void refreshInstall();

Q_SIGNALS:
    void statusChanged();
    void hasStatusChanged();
    void isBusyChanged();
    void hasUpdateChanged();
    void installLabelChanged();
    void installBlockedChanged();

private:
    QCoro::Task<> CheckAsync();
    QCoro::Task<> InstallAsync();
    void SetStatus(const QString& status);
    void SetBusy(bool busy);
    void SetHasUpdate(bool hasUpdate);
    void SetInstallLabel(const QString& label);
    void UpdateCommands();
    UpdateErrorSink Sink() const;

    std::function<bool()> mayInstall_;
    std::function<void()> close_;
    const ErrorLog& errorLog_;
    std::shared_ptr<AppUpdate> update_;
    QString description_;
    QString status_;
    bool isBusy_ = false;
    bool hasUpdate_ = false;
    QString installLabel_;
    std::optional<PendingUpdate> pending_;
    Core::Command* checkCommand_ = nullptr;
    Core::Command* installCommand_ = nullptr;
};

} // namespace Tarnivex::App
