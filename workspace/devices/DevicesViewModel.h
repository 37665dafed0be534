#pragma once

#include "DeviceTabViewModel.h"
#include "ObjectListModel.h"
#include "RowCommand.h"

#include "workspace/devices/LiveVersions.h"

#include "contracts/DeviceContracts.h"
#include "contracts/SignInContracts.h"
#include "contracts/SupportContracts.h"
#include "core/TimeSource.h"

#include <QCollator>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QtQml/qqml.h>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace Tarnivex::Server {
class ApiClient;
}

namespace Tarnivex::Workspace {

class DeviceAccessEditor;
class DeviceAccessViewModel;
class DeviceItemViewModel;
class DeviceTabChoice;

// The devices section of the workspace: the organisation's computers with permanent access, kept current
// from full loads and the hub's pushes, filtered by a search and by the technician's tabs, with the actions
// of one computer row. The support panel creates it, reloads it at every resynchronisation and hands it the
// pushed devices; a connection to a computer is handed back to the panel as a support request.
class DevicesViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* devices READ Devices CONSTANT FINAL)
    Q_PROPERTY(int onlineCount READ OnlineCount NOTIFY onlineCountChanged FINAL)
    Q_PROPERTY(bool isLoaded READ IsLoaded NOTIFY isLoadedChanged FINAL)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged FINAL)
    Q_PROPERTY(bool isAdmin READ IsAdmin CONSTANT FINAL)
    Q_PROPERTY(QString searchText READ SearchText WRITE SetSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* tabs READ Tabs CONSTANT FINAL)
    Q_PROPERTY(
        Tarnivex::Workspace::DeviceTabViewModel* selectedTab READ SelectedTab NOTIFY selectedTabChanged FINAL)
    Q_PROPERTY(bool tabsAvailable READ TabsAvailable NOTIFY tabsAvailableChanged FINAL)
    Q_PROPERTY(bool isTabEmpty READ IsTabEmpty NOTIFY isTabEmptyChanged FINAL)
    Q_PROPERTY(QString newTabName READ NewTabName WRITE SetNewTabName NOTIFY newTabNameChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* connectCommand READ ConnectCommand CONSTANT FINAL)
    Q_PROPERTY(
        Tarnivex::Workspace::RowCommand* returnToSessionCommand READ ReturnToSessionCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* takeOverCommand READ TakeOverCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* wakeCommand READ WakeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* updateNowCommand READ UpdateNowCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* renameCommand READ RenameCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* revokeCommand READ RevokeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* editAccessCommand READ EditAccessCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* saveAccessCommand READ SaveAccessCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* selectTabCommand READ SelectTabCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* createTabCommand READ CreateTabCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* createTabWithDeviceCommand READ CreateTabWithDeviceCommand
                   CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* renameTabCommand READ RenameTabCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* moveTabLeftCommand READ MoveTabLeftCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* moveTabRightCommand READ MoveTabRightCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::RowCommand* deleteTabCommand READ DeleteTabCommand CONSTANT FINAL)
public:
    // Awaits the panel's opening of a device session (the support request the connect call answered).
    using OpenSession = std::function<QCoro::Task<>(Contracts::SupportRequestDto request)>;

    // A missing profile is a Core::ArgumentError naming "profile". `stop` is the panel's: every call of the
    // section and of its access models passes it, and once it is requested nothing is reported.
    DevicesViewModel(std::shared_ptr<Server::ApiClient> api, const Contracts::AppUserProfile* profile,
                     OpenSession openSession, std::stop_token stop,
                     Core::TimeSource& time = Core::TimeSource::System(), QObject* parent = nullptr);
    ~DevicesViewModel() override;

    ObjectListModel* Devices() const { return devices_; }
    DeviceItemViewModel* Row(int index) const;
    DeviceItemViewModel* Find(const QUuid& id) const;
    int OnlineCount() const { return onlineCount_; }
    bool IsLoaded() const { return loaded_; }
    bool IsEmpty() const;
    bool IsAdmin() const { return admin_; }
    const QString& SearchText() const { return searchText_; }
    void SetSearchText(const QString& text);
    const QString& ErrorMessage() const { return errorMessage_; }
    bool HasError() const { return !errorMessage_.isEmpty(); }

    // The full load (called by the panel at every resynchronisation, before ReloadTabsAsync). A device
    // pushed while the list was in flight keeps its pushed state, changes and removals alike.
    QCoro::Task<> ReloadAsync();
    // The second half of the full load: the fetched list merged as Update would merge each of its devices in
    // turn, minus those pushed after `snapshot` (PushCounter when the load began), placed all at once and
    // refreshed once.
    void ApplyList(const Contracts::List<std::optional<Contracts::DeviceDto>>& fetched,
                   std::int64_t snapshot);
    std::int64_t PushCounter() const { return liveVersions_.Counter(); }
    // A device pushed by the hub (already on the UI thread).
    void Apply(const Contracts::DeviceDto* device);
    void Update(const Contracts::DeviceDto& device);
    int PositionOf(const DeviceItemViewModel* row) const;
    int Compare(const DeviceItemViewModel* a, const DeviceItemViewModel* b) const;
    void Refresh();

    QCoro::Task<> ConnectAsync(DeviceItemViewModel* row);
    QCoro::Task<> ReturnToSessionAsync(DeviceItemViewModel* row);
    QCoro::Task<> TakeOverAsync(DeviceItemViewModel* row);
    QCoro::Task<> WakeAsync(DeviceItemViewModel* row);
    QCoro::Task<> UpdateNowAsync(DeviceItemViewModel* row);
    QCoro::Task<> RenameAsync(DeviceItemViewModel* row);
    QCoro::Task<> RevokeAsync(DeviceItemViewModel* row);

    // The organisation's access model while its window is open: (the model, whether it existed already).
    // The host opens the window only for a new model and sets it back to none when the window closes.
    std::pair<DeviceAccessViewModel*, bool> OpenAccess();
    DeviceAccessViewModel* AccessModel() const { return accessModel_; }
    void SetAccessModel(DeviceAccessViewModel* model);
    QCoro::Task<> EditAccessAsync(DeviceItemViewModel* row);
    QCoro::Task<> SaveAccessAsync(DeviceItemViewModel* row);

    // The error text of a device action.
    static QString Describe(std::exception_ptr error);

    // Tabs.
    ObjectListModel* Tabs() const { return tabs_; }
    DeviceTabViewModel* AllTab() const { return allTab_; }
    DeviceTabViewModel* SelectedTab() const { return selectedTab_; }
    bool TabsAvailable() const { return tabsAvailable_; }
    bool IsTabEmpty() const { return tabEmpty_; }
    const QString& NewTabName() const { return newTabName_; }
    void SetNewTabName(const QString& name);
    // Loads and applies the tabs (after ReloadAsync, on the hub's tabs-changed push, after every tab action).
    // An answer that comes after a later load was applied is dropped.
    QCoro::Task<> ReloadTabsAsync();
    void ApplyTabs(const Contracts::List<std::optional<Contracts::DeviceTabDto>>& tabs);
    void SelectTab(DeviceTabViewModel* tab);
    QCoro::Task<> CreateTabAsync();
    QCoro::Task<> CreateTabWithDeviceAsync(DeviceItemViewModel* row);
    QCoro::Task<> RenameTabAsync(DeviceTabViewModel* tab);
    QCoro::Task<> MoveTabLeftAsync(DeviceTabViewModel* tab) { return MoveTabAsync(tab, -1); }
    QCoro::Task<> MoveTabRightAsync(DeviceTabViewModel* tab) { return MoveTabAsync(tab, 1); }
    QCoro::Task<> MoveTabAsync(DeviceTabViewModel* tab, int step);
    QCoro::Task<> DeleteTabAsync(DeviceTabViewModel* tab);
    QCoro::Task<> FileAsync(DeviceTabChoice* choice, bool checked);
    // The frame of a tab action: the error line cleared, then the action's failure described (a stop of
    // the panel is quiet, another stop goes on to the command).
    QCoro::Task<> TabActionAsync(std::function<QCoro::Task<>()> action);
    static QString DescribeTab(std::exception_ptr error);

    RowCommand* ConnectCommand();
    RowCommand* ReturnToSessionCommand();
    RowCommand* TakeOverCommand();
    RowCommand* WakeCommand();
    RowCommand* UpdateNowCommand();
    RowCommand* RenameCommand();
    RowCommand* RevokeCommand();
    RowCommand* EditAccessCommand();
    RowCommand* SaveAccessCommand();
    RowCommand* SelectTabCommand();
    RowCommand* CreateTabCommand();
    RowCommand* CreateTabWithDeviceCommand();
    RowCommand* RenameTabCommand();
    RowCommand* MoveTabLeftCommand();
    RowCommand* MoveTabRightCommand();
    RowCommand* DeleteTabCommand();

Q_SIGNALS:
    void onlineCountChanged();
    void isLoadedChanged();
    void isEmptyChanged();
    void searchTextChanged();
    void errorMessageChanged();
    void selectedTabChanged();
    void tabsAvailableChanged();
    void isTabEmptyChanged();
    void newTabNameChanged();
    void accessModelChanged();

private:
    QCoro::Task<> OpenAsync(DeviceItemViewModel* row, bool takeOver, QString busyText);
    // The common start and end of a row action that reaches the server: the error line cleared and the row
    // busy while `action` runs; its failure, if any, is handed back.
    struct ActionOutcome {
        std::exception_ptr Failure;
    };
    QCoro::Task<ActionOutcome> RowActionAsync(DeviceItemViewModel* row,
                                              std::function<QCoro::Task<>()> action);
    // The frame of a per-device access editor's load or save: busy meanwhile, an error it may show shown.
    QCoro::Task<> EditorActionAsync(DeviceAccessEditor* editor, std::function<QCoro::Task<>()> action);
    QCoro::Task<> UpdateTabAsync(QUuid tab, QString name, std::optional<int> position);
    void SetErrorMessage(const QString& text);
    void SetIsLoaded(bool loaded);
    void SetTabsAvailable(bool available);
    bool CanManage(const Contracts::DeviceDto& device) const;
    QList<DeviceTabViewModel*> OwnTabs() const;
    DeviceTabViewModel* FindTab(const QUuid& id) const;
    void RemoveRow(DeviceItemViewModel* row);
    DeviceItemViewModel* NewRow(const Contracts::DeviceDto& device, bool canManage);
    // Puts the rows of the list (and the new rows among `order`) in `order`: the rows already in place stay,
    // the others move or come in, in as few changes as it takes.
    void Place(const QList<DeviceItemViewModel*>& order);
    void StartPresenceTimer();
    // A failure of a section action: quiet once the panel stopped; another stop goes on to the command;
    // anything else becomes the section's error line through `describe`.
    void Report(std::exception_ptr error, QString (*describe)(std::exception_ptr));
    template <class Run> RowCommand* Make(RowCommand*& slot, Run run);

    std::shared_ptr<Server::ApiClient> api_;
    OpenSession openSession_;
    std::stop_token stop_;
    Core::TimeSource& time_;
    QUuid technicianId_;
    bool admin_ = false;
    QCollator collator_;
    // Which pushes came after a load began.
    LiveVersions liveVersions_;
    qint64 tabLoadsStarted_ = 0;
    qint64 tabLoadApplied_ = 0;
    std::unique_ptr<Core::TimerHandle> presenceTimer_;
    // The rows by id, beside the list.
    QHash<QUuid, DeviceItemViewModel*> rows_;
    // While a merge changes the list row by row: one refresh at its end, not one per change.
    bool merging_ = false;

    ObjectListModel* devices_;
    ObjectListModel* tabs_;
    DeviceTabViewModel* allTab_;
    DeviceTabViewModel* selectedTab_;
    DeviceAccessViewModel* accessModel_ = nullptr;
    int onlineCount_ = 0;
    bool loaded_ = false;
    bool empty_ = false; // IsEmpty as last announced
    bool tabsAvailable_ = false;
    bool tabEmpty_ = false;
    QString searchText_;
    QString errorMessage_;
    QString newTabName_;

    RowCommand* connect_ = nullptr;
    RowCommand* return_ = nullptr;
    RowCommand* takeOver_ = nullptr;
    RowCommand* wake_ = nullptr;
    RowCommand* updateNow_ = nullptr;
    RowCommand* rename_ = nullptr;
    RowCommand* revoke_ = nullptr;
    RowCommand* editAccess_ = nullptr;
    RowCommand* saveAccess_ = nullptr;
    RowCommand* selectTab_ = nullptr;
    RowCommand* createTab_ = nullptr;
    RowCommand* createTabWithDevice_ = nullptr;
    RowCommand* renameTab_ = nullptr;
    RowCommand* moveTabLeft_ = nullptr;
    RowCommand* moveTabRight_ = nullptr;
    RowCommand* deleteTab_ = nullptr;
};

} // namespace Tarnivex::Workspace
