/*
 * Gives QML one object to bind to for reading and changing the access rules. QML reads state
 * through properties with change signals, writes only the selections and the new group's inputs,
 * and starts changes through commands. The setters for the busy flag, mode, edit right and
 * messages are private, so outside code can read these values but not set them. The public
 * coroutines for changes have private Core counterparts, which have the shape of the operation
 * that RunAsync takes.
 */
#pragma once

#include "GroupEditor.h"
#include "ObjectListModel.h"

#include "contracts/DeviceAccessContracts.h"
#include "core/Command.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqml.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server {
// The name alone is enough here: a shared_ptr can be held and passed with an incomplete type, so
// users of this header do not pull in the client.
class ApiClient;
}

namespace Tarnivex::Workspace {

// Only pointers to these two types appear below. Turning such a pointer into a QObject* needs the
// full class, so SelectedGroupObject and SelectedIntakeObject cannot be defined inline in this
// header.
class AccessGroupItem;
class IntakeChoice;

// The organisation's device access rules, shown in the access window: the mode (all technicians or by
// groups), the groups and the editor of the selected one, and the default group of new computers. Every
// change that can take access away is previewed first; the server is the only source of truth, so every
// successful change ends with a full load.
class DeviceAccessViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the device section")
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(bool restricted READ Restricted NOTIFY restrictedChanged FINAL)
    Q_PROPERTY(bool canEdit READ CanEdit NOTIFY canEditChanged FINAL)
    Q_PROPERTY(bool isReadOnly READ IsReadOnly NOTIFY canEditChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString infoMessage READ InfoMessage NOTIFY infoMessageChanged FINAL)
    Q_PROPERTY(bool hasInfo READ HasInfo NOTIFY infoMessageChanged FINAL)
    Q_PROPERTY(QString modeConfirmation READ ModeConfirmation NOTIFY modeConfirmationChanged FINAL)
    Q_PROPERTY(bool isModeConfirming READ IsModeConfirming NOTIFY modeConfirmationChanged FINAL)
    Q_PROPERTY(QString modeTitle READ ModeTitle NOTIFY restrictedChanged FINAL)
    Q_PROPERTY(QString modeDescription READ ModeDescription NOTIFY restrictedChanged FINAL)
    Q_PROPERTY(QString modeButtonLabel READ ModeButtonLabel NOTIFY modeButtonLabelChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* groups READ Groups CONSTANT FINAL)
    Q_PROPERTY(QObject* selectedGroup READ SelectedGroupObject WRITE SetSelectedGroupObject NOTIFY
                   selectedGroupChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::GroupEditor* editor READ Editor NOTIFY editorChanged FINAL)
    Q_PROPERTY(bool hasEditor READ HasEditor NOTIFY editorChanged FINAL)
    Q_PROPERTY(QString newGroupName READ NewGroupName WRITE SetNewGroupName NOTIFY newGroupNameChanged FINAL)
    Q_PROPERTY(bool newGroupAllTechnicians READ NewGroupAllTechnicians WRITE SetNewGroupAllTechnicians NOTIFY
                   newGroupAllTechniciansChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* intakeChoices READ IntakeChoices CONSTANT FINAL)
    Q_PROPERTY(QObject* selectedIntake READ SelectedIntakeObject WRITE SetSelectedIntakeObject NOTIFY
                   selectedIntakeChanged FINAL)
    Q_PROPERTY(int selectedIntakeIndex READ SelectedIntakeIndex WRITE SetSelectedIntakeIndex NOTIFY
                   selectedIntakeChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* toggleModeCommand READ ToggleModeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* cancelModeCommand READ CancelModeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* createGroupCommand READ CreateGroupCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* saveGroupCommand READ SaveGroupCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* deleteGroupCommand READ DeleteGroupCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* saveIntakeCommand READ SaveIntakeCommand CONSTANT FINAL)
public:
    // The stop token is a value that shares its state with the source it came from: a stop
    // requested by the creator later is visible through the copy kept here.
    DeviceAccessViewModel(std::shared_ptr<Server::ApiClient> api, std::stop_token stop,
                          QObject* parent = nullptr);
    ~DeviceAccessViewModel() override;

    bool IsBusy() const { return busy_; }
    bool Restricted() const { return restricted_; }
    // False until something sets it, so before the first load the window reads as read-only.
    bool CanEdit() const { return canEdit_; }
    bool IsReadOnly() const { return !canEdit_; }
    const QString& ErrorMessage() const { return errorMessage_; }
    // There is no separate error flag: the text is the flag, and emptying it also clears hasError.
    // That is why both properties share one signal; the info pair works the same way.
    bool HasError() const { return !errorMessage_.isEmpty(); }
    const QString& InfoMessage() const { return infoMessage_; }
    bool HasInfo() const { return !infoMessage_.isEmpty(); }
    const QString& ModeConfirmation() const { return modeConfirmation_; }
    // A pending confirmation is recognised by its text alone, so a confirmation set with an empty
    // text would not show as pending.
    bool IsModeConfirming() const { return !modeConfirmation_.isEmpty(); }
    // Title and description are announced by restrictedChanged alone. If either came to read
    // another field, QML would keep the old text when that field changed.
    QString ModeTitle() const;
    QString ModeDescription() const;
    // Has a signal of its own, unlike the title and description, so a change to what the label
    // reads must also emit modeButtonLabelChanged.
    QString ModeButtonLabel() const;
    // The property is CONSTANT, so QML reads the pointer once: fill and clear this model, but
    // never replace it. The same holds for IntakeChoices.
    ObjectListModel* Groups() const { return groups_; }
    AccessGroupItem* SelectedGroup() const { return selectedGroup_; }
    void SetSelectedGroup(AccessGroupItem* group);
    GroupEditor* Editor() const { return editor_; }
    bool HasEditor() const { return editor_ != nullptr; }
    const QString& NewGroupName() const { return newGroupName_; }
    void SetNewGroupName(const QString& name);
    bool NewGroupAllTechnicians() const { return newGroupAll_; }
    void SetNewGroupAllTechnicians(bool all);
    ObjectListModel* IntakeChoices() const { return intakeChoices_; }
    IntakeChoice* SelectedIntake() const { return selectedIntake_; }
    void SetSelectedIntake(IntakeChoice* choice);
    // Index and object are two views of one selection and share selectedIntakeChanged, so a write
    // through either must leave both agreeing.
    int SelectedIntakeIndex() const;
    void SetSelectedIntakeIndex(int index);

    // A QCoro task starts at the call and runs to its first suspension. Members can change while
    // it is suspended, so values read before an await may be out of date after it.
    QCoro::Task<> LoadAsync();
    // The window's load when it has opened: nothing waits for it; errors appear in ErrorMessage.
    Q_INVOKABLE void startLoad();
    // On the hub's access-changed push: loads again unless an operation runs (which loads at its end).
    QCoro::Task<> ReloadAfterRemoteChangeAsync();
    // Serves both presses of a previewed change. If the preview was for restricted = true,
    // modeTarget_ holds true, and the confirm press sends true even when a load in between has
    // changed restricted_.
    QCoro::Task<> ToggleModeAsync();
    void CancelMode();
    QCoro::Task<> CreateGroupAsync();
    QCoro::Task<> SaveGroupAsync();
    QCoro::Task<> DeleteGroupAsync();
    QCoro::Task<> SaveIntakeAsync();

    // The command properties are CONSTANT, so each of these getters must return the same object on
    // every call.
    Core::Command* ToggleModeCommand();
    Core::Command* CancelModeCommand();
    Core::Command* CreateGroupCommand();
    Core::Command* SaveGroupCommand();
    Core::Command* DeleteGroupCommand();
    Core::Command* SaveIntakeCommand();

    // Who loses access with a change, or none when nobody does (a missing impact is an argument error).
    static std::optional<QString> AccessLoss(const Contracts::DeviceAccessImpactDto* impact);
    // Takes an exception_ptr because co_await is not allowed inside a catch block: a coroutine can
    // carry the caught error out of the block and describe it afterwards.
    static QString Describe(std::exception_ptr error);
    // Whether an operation may show this error: every error but out-of-memory, a stop and the end of the
    // sign-in session.
    static bool Handled(std::exception_ptr error);

Q_SIGNALS:
    void isBusyChanged();
    void restrictedChanged();
    void canEditChanged();
    void errorMessageChanged();
    void infoMessageChanged();
    void modeConfirmationChanged();
    void modeButtonLabelChanged();
    void selectedGroupChanged();
    void editorChanged();
    void newGroupNameChanged();
    void newGroupAllTechniciansChanged();
    void selectedIntakeChanged();

private:
    // The function is taken by value so that it lives in this coroutine's frame. A lambda
    // coroutine reads its captures from the lambda object, which must therefore last until the
    // operation has ended, not just until the first suspension.
    QCoro::Task<> RunAsync(std::function<QCoro::Task<>()> operation);
    // The Core coroutines take no arguments: their input comes from the members, as these stand
    // when the code reads them.
    QCoro::Task<> ToggleModeCoreAsync();
    QCoro::Task<> CreateGroupCoreAsync();
    QCoro::Task<> SaveGroupCoreAsync();
    QCoro::Task<> DeleteGroupCoreAsync();
    QCoro::Task<> SaveIntakeCoreAsync();
    void ApplyState(const Contracts::DeviceAccessStateDto& state);
    GroupEditor* BuildEditor(const QUuid& group);
    void SetEditor(GroupEditor* editor);
    void SetIsBusy(bool busy);
    void SetRestricted(bool restricted);
    void SetCanEdit(bool canEdit);
    void SetErrorMessage(const QString& text);
    void SetInfoMessage(const QString& text);
    // Text and target are set in one call so that they cannot drift apart; an empty optional
    // stands for no target.
    void SetModeConfirmation(const QString& text, std::optional<bool> target);
    // These QObject versions serve the QML properties, which are typed QObject*; C++ callers use
    // the typed public ones.
    QObject* SelectedGroupObject() const;
    void SetSelectedGroupObject(QObject* group);
    QObject* SelectedIntakeObject() const;
    void SetSelectedIntakeObject(QObject* choice);

    std::shared_ptr<Server::ApiClient> api_;
    std::stop_token stop_;
    // Empty until a state has been stored, which keeps "nothing loaded yet" apart from a loaded
    // state without groups.
    std::optional<Contracts::DeviceAccessStateDto> state_;
    bool busy_ = false;
    bool restricted_ = false;
    bool canEdit_ = false;
    QString errorMessage_;
    QString infoMessage_;
    QString modeConfirmation_;
    // The mode the pending confirmation previewed: the confirm press sends this one, whatever a load
    // between the two presses brought.
    std::optional<bool> modeTarget_;
    // Has no default value, unlike the pointers below it, so the constructor must set it before
    // Groups can be called; intakeChoices_ is the same.
    ObjectListModel* groups_;
    // A raw pointer does not become null when its object is deleted, so the selection must move
    // away before the selected row is destroyed. This goes for selectedIntake_ too.
    AccessGroupItem* selectedGroup_ = nullptr;
    GroupEditor* editor_ = nullptr;
    QString newGroupName_;
    bool newGroupAll_ = false;
    ObjectListModel* intakeChoices_;
    IntakeChoice* selectedIntake_ = nullptr;
    Core::Command* toggleMode_ = nullptr;
    Core::Command* cancelMode_ = nullptr;
    Core::Command* createGroup_ = nullptr;
    Core::Command* saveGroup_ = nullptr;
    Core::Command* deleteGroup_ = nullptr;
    Core::Command* saveIntake_ = nullptr;
};

} // namespace Tarnivex::Workspace
