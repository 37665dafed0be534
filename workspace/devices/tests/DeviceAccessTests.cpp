// The organisation's access rules and the per-device editor against the server double, which computes
// what each change costs with its own code.
#include "DevicesTestFixture.h"

#include "workspace/devices/AccessCheck.h"
#include "workspace/devices/AccessGroupItem.h"
#include "workspace/devices/DeviceAccessEditor.h"
#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/GroupEditor.h"
#include "workspace/devices/IntakeChoice.h"

#include "server/http/SessionEndedException.h"

#include <QJsonDocument>

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::Contracts::DeviceAccessImpactDto;
using Tarnivex::Contracts::MakeList;
using Tarnivex::ServerDouble::IdText;
using Tarnivex::Workspace::AccessCheck;
using Tarnivex::Workspace::AccessGroupItem;
using Tarnivex::Workspace::DeviceAccessViewModel;

constexpr auto ModePath = "/api/app/v1/device-access/mode";

// Checks the warning text alone, with no server: singular and plural forms, the joining of names,
// and the optional part about support sessions.
TEST(DeviceAccessLoss, Sentences)
{
    // The impact lives only for the call, so the helper returns the text and no pointer into the
    // impact.
    const auto loss = [](int accesses, std::vector<QString> names, int sessions) {
        const DeviceAccessImpactDto impact(accesses, MakeList(std::move(names)), sessions);
        return DeviceAccessViewModel::AccessLoss(&impact);
    };
    EXPECT_EQ(loss(0, {u"Léa"_qs}, 3), std::nullopt) << "no access lost: no text, whatever the sessions";
    EXPECT_EQ(loss(1, {u"Léa"_qs}, 0), u"Léa will lose access to some computers (1 access removed)."_qs);
    EXPECT_EQ(loss(4, {u"X"_qs, u"Y"_qs, u"Z"_qs}, 0),
              u"X, Y and Z will lose access to some computers (4 accesses removed)."_qs);
    // Four names are still listed in full; the next case has five and switches to a count of
    // accounts.
    EXPECT_EQ(
        loss(4, {u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs}, 1),
        u"A, B, C and D will lose access to some computers (4 accesses removed), and one support session "
        u"in progress will be ended."_qs);
    EXPECT_EQ(
        loss(9, {u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs}, 2),
        u"5 accounts will lose access to some computers (9 accesses removed), and 2 support sessions in "
        u"progress will be ended."_qs);
    EXPECT_TRUE(loss(2, {}, 0).has_value()) << "accesses go although nobody is named: still a warning";
    // A missing impact is an argument error, distinct from an impact of zero accesses, which gives
    // no text.
    EXPECT_THROW(DeviceAccessViewModel::AccessLoss(nullptr), Tarnivex::Core::ArgumentError);
}

// Gives each test a fresh model on the fixture's API, along with helpers that read or alter the
// state held by the server double.
class DeviceAccessTest : public DevicesTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, before the model takes the API and the stop token from the
        // fixture.
        DevicesTest::SetUp();
        model = std::make_unique<DeviceAccessViewModel>(services.api, stop.get_token());
    }

    // A reference into the server's own state: an insert here acts like a change made elsewhere,
    // which the model learns of only when it loads again.
    QJsonObject& Access() { return server().State().DeviceAccess; }

    QString AccessDeviceId(int index)
    {
        return Access().value(u"devices").toArray()[index].toObject().value(u"id").toString();
    }

    AccessCheck* Check(Tarnivex::Workspace::ObjectListModel* list, int index)
    {
        // As is an unchecked cast, so the list must hold AccessCheck items and the index must be
        // in range.
        return list->As<AccessCheck>(index);
    }

    QJsonObject LastBody(const char* method)
    {
        // Walks from the newest request back, so the first match is the latest one sent with that
        // method.
        for (auto it = server().Requests().rbegin(); it != server().Requests().rend(); ++it)
            if (it->Method == method)
                return QJsonDocument::fromJson(it->Body).object();
        // With no match the object is empty and its toBool() reads give false, so a test that
        // expects false should also expect some true value from the same body.
        return {};
    }

    QCoro::Task<> CreateGroup(const QString& name, bool all = false)
    {
        // Fills the same two fields that the window's form uses, then hands back the model's task
        // for the caller to await.
        model->SetNewGroupName(name);
        model->SetNewGroupAllTechnicians(all);
        return model->CreateGroupAsync();
    }

    std::unique_ptr<DeviceAccessViewModel> model;
};

// Goes through the whole cycle of the mode button: preview, cancel, preview again, confirm, then
// the preview of the way back.
TEST_F(DeviceAccessTest, TheModeChangeIsPreviewedThenSentOnTheSecondPress)
{
    EXPECT_TRUE(model->IsReadOnly()) << "read-only before the first load";
    EXPECT_EQ(model->Groups()->Size(), 0);
    Await(model->LoadAsync());
    EXPECT_TRUE(model->CanEdit());
    EXPECT_EQ(model->ModeButtonLabel(), u"Enable access by groups");

    Await(model->ToggleModeAsync());
    EXPECT_FALSE(Access().value(u"restricted").toBool()) << "a preview changes nothing";
    EXPECT_EQ(model->ModeButtonLabel(), u"Confirm");
    // No group exists yet, so each of the five accounts would lose both computers: 5 x 2 = 10
    // accesses.
    EXPECT_EQ(
        model->ModeConfirmation(),
        u"Each technician will only see the computers in their groups and those opened to them directly. "
        u"5 accounts will lose access to some computers (10 accesses removed)."_qs);
    model->CancelMode();
    EXPECT_FALSE(model->IsModeConfirming());
    EXPECT_EQ(model->ModeButtonLabel(), u"Enable access by groups");

    // The cancel dropped the first preview, so two more presses are needed: this one previews
    // again and the next one sends.
    Await(model->ToggleModeAsync());
    Await(model->ToggleModeAsync());
    EXPECT_TRUE(Access().value(u"restricted").toBool());
    // The first check read the server's state; this one shows that the model took the new mode
    // from it.
    EXPECT_TRUE(model->Restricted()) << "loaded again";
    EXPECT_EQ(model->InfoMessage(), u"Access by groups enabled.");
    EXPECT_EQ(model->ModeButtonLabel(), u"Open to all technicians");

    // Opening everything again says so, whatever the preview reports.
    Await(model->ToggleModeAsync());
    EXPECT_EQ(model->ModeConfirmation(),
              u"All technicians will see and join all computers. Groups remain, without effect."_qs);
    EXPECT_FALSE(model->HasInfo()) << "the next operation clears the message";
}

// The danger is a confirm press that works out its target from the current mode: after the remote
// change that would be the opposite of what the user was shown.
TEST_F(DeviceAccessTest, TheConfirmPressSendsWhatWasPreviewedEvenWhenTheModeChangedMeanwhile)
{
    Await(model->LoadAsync());
    Await(model->ToggleModeAsync()); // previews "by groups"
    ASSERT_TRUE(model->IsModeConfirming());

    // Another administrator enables access by groups; the hub's push reloads the window's model.
    Access().insert(u"restricted"_qs, true);
    // The reload brings in the new mode while the confirmation is still pending, and must not turn
    // the pending change around.
    Await(model->ReloadAfterRemoteChangeAsync());
    ASSERT_TRUE(model->Restricted());

    Await(model->ToggleModeAsync());
    EXPECT_TRUE(LastBody("PUT").value(u"restricted").toBool()) << "the confirmed change, not its opposite";
    // The preview and the real change differ by this flag in the body, so false shows that the
    // second press was sent as a real change.
    EXPECT_FALSE(LastBody("PUT").value(u"preview").toBool());
    EXPECT_TRUE(Access().value(u"restricted").toBool()) << "the computers were not opened to everyone";
    EXPECT_EQ(model->InfoMessage(), u"Access by groups enabled.");
}

// Follows one group through creation, a free save, a save that costs access, and deletion. The
// server's mode is switched halfway, because the cost of a change depends on it.
TEST_F(DeviceAccessTest, GroupsAreCreatedSavedWithTheirCostAndDeletedInTwoPresses)
{
    Await(model->LoadAsync());
    EXPECT_FALSE(model->HasEditor());
    // A name of blanks only is refused before any request is sent.
    Await(CreateGroup(u"   "_qs));
    EXPECT_EQ(server().CountRequests("POST", u"/api/app/v1/device-access/groups"_qs), 0);

    // The spaces around the name are trimmed, as the message and the editor's name show below.
    Await(CreateGroup(u" Serveurs "_qs));
    EXPECT_EQ(model->InfoMessage(),
              QString::fromUtf8("Group “Serveurs” created: check its computers and technicians."));
    ASSERT_TRUE(model->HasEditor());
    auto* editor = model->Editor();
    EXPECT_EQ(editor->Name(), u"Serveurs");
    EXPECT_EQ(editor->Devices()->Size(), 2);
    EXPECT_EQ(editor->Technicians()->Size(), 5);
    // The form is emptied after a successful creation, ready for the next group.
    EXPECT_TRUE(model->NewGroupName().isEmpty());

    // While everyone sees everything, filling the group costs nothing: saved on the first press.
    Check(editor->Devices(), 0)->SetIsChecked(true);
    Check(editor->Technicians(), 0)->SetIsChecked(true);
    Check(editor->Technicians(), 1)->SetIsChecked(true);
    Await(model->SaveGroupAsync());
    EXPECT_EQ(model->InfoMessage(), QString::fromUtf8("Group “Serveurs” saved."));
    // The summary counts what was checked above: one of the two computers and two of the five
    // technicians.
    EXPECT_EQ(model->SelectedGroup()->Summary(), QString::fromUtf8("1 computer · 2 technicians"));

    // Changed directly on the server, so the model needs a load to learn that membership now
    // decides access.
    Access().insert(u"restricted"_qs, true);
    Await(model->LoadAsync());
    // Fetched again because a reload can replace the editor, and the old pointer must not be used
    // after that.
    editor = model->Editor();
    // The group holds one computer, so removing one technician costs exactly 1 x 1 = 1 access.
    Check(editor->Technicians(), 1)->SetIsChecked(false);
    Await(model->SaveGroupAsync());
    const QString hugo = services.Tech(1).DisplayName;
    EXPECT_EQ(editor->Loss(), hugo + u" will lose access to some computers (1 access removed)."_qs);
    EXPECT_EQ(editor->SaveLabel(), u"Confirm save");
    // Read from the server's state and not from the editor, whose own list already has the
    // technician unchecked.
    const auto members = Access().value(u"groups").toArray()[0].toObject().value(u"memberIds").toArray();
    EXPECT_EQ(members.size(), 2) << "a preview changes nothing";

    // An edit withdraws the confirmation: the next press previews again.
    Check(editor->Technicians(), 2)->SetIsChecked(true);
    EXPECT_FALSE(editor->HasLoss());
    EXPECT_EQ(editor->SaveLabel(), u"Save");
    // This press only previews, since the edit cleared the loss; the one after it confirms.
    Await(model->SaveGroupAsync());
    EXPECT_TRUE(editor->HasLoss());
    Await(model->SaveGroupAsync());
    // Two members again: technician 1 left and technician 2 joined, beside technician 0.
    EXPECT_EQ(Access().value(u"groups").toArray()[0].toObject().value(u"memberIds").toArray().size(), 2);
    // Only the addresses are compared here; the old editor is not read after the save.
    EXPECT_NE(model->Editor(), editor) << "the reload after a save builds a fresh editor";

    editor = model->Editor();
    // The first press only fills the confirmation text, so the group is still listed until the
    // second one.
    Await(model->DeleteGroupAsync());
    EXPECT_EQ(editor->DeleteLabel(), u"Confirm deletion");
    EXPECT_TRUE(editor->DeleteConfirmation().contains(u"will lose access"));
    EXPECT_EQ(model->Groups()->Size(), 1);
    Await(model->DeleteGroupAsync());
    EXPECT_EQ(model->Groups()->Size(), 0);
    EXPECT_FALSE(model->HasEditor());
    EXPECT_EQ(model->InfoMessage(), QString::fromUtf8("Group “Serveurs” deleted."));

    // A deletion that takes nobody's access still asks once.
    Await(CreateGroup(u"Vide"_qs, true));
    // The group is open to all technicians but holds no computer, so its deletion costs 0
    // accesses. The text is still set, and it is what makes the button ask.
    Await(model->DeleteGroupAsync());
    EXPECT_EQ(model->Editor()->DeleteConfirmation(), u"No one loses access.");
    EXPECT_EQ(model->Groups()->Size(), 1);
}

// A reload keeps the editor object itself when it has unsaved edits, and gives it up only once its
// group is gone from the server.
TEST_F(DeviceAccessTest, UnsavedEditsSurviveAReloadWhileTheirGroupExists)
{
    Await(model->LoadAsync());
    Await(CreateGroup(u"Un"_qs));
    Await(CreateGroup(u"Deux"_qs, true));
    // A newly created group becomes the selected one, so the test has to go back to the first
    // group by hand.
    EXPECT_EQ(model->SelectedGroup()->Name(), u"Deux");
    EXPECT_EQ(model->SelectedGroup()->Summary(), QString::fromUtf8("0 computers · all technicians"));
    model->SetSelectedGroup(model->Groups()->As<AccessGroupItem>(0));
    auto* editor = model->Editor();
    // The setter marks the editor dirty through Touch, which is what sets it apart from an
    // untouched one at the reload.
    editor->SetName(u"Un bis"_qs);

    Await(model->ReloadAfterRemoteChangeAsync());
    // The same object is kept, so views bound to it keep the typed text, while the group's row
    // shows the name the server has.
    EXPECT_EQ(model->Editor(), editor);
    EXPECT_EQ(model->Editor()->Name(), u"Un bis");
    EXPECT_EQ(model->SelectedGroup()->Name(), u"Un");

    // Its group was deleted elsewhere: the first group, with a fresh editor.
    QJsonArray groups = Access().value(u"groups").toArray();
    // The array is a copy, so the shortened one has to be written back to the server's state.
    groups.removeAt(0);
    Access().insert(u"groups"_qs, groups);
    Await(model->ReloadAfterRemoteChangeAsync());
    ASSERT_TRUE(model->HasEditor());
    EXPECT_EQ(model->Editor()->Name(), u"Deux");
    EXPECT_NE(model->Editor(), editor);
}

TEST_F(DeviceAccessTest, TheIntakeGroup)
{
    Await(model->LoadAsync());
    Await(CreateGroup(u"Nouveaux"_qs));
    // A random id matches no group, which stands for a default group that no longer exists.
    Access().insert(u"intakeGroupId"_qs, IdText(QUuid::createUuid()));
    Await(model->LoadAsync());
    // One choice for no group, placed first, and one for the single group created above.
    ASSERT_EQ(model->IntakeChoices()->Size(), 2);
    EXPECT_EQ(model->SelectedIntakeIndex(), 0) << "an unknown group selects the no-group choice";
    EXPECT_EQ(model->SelectedIntake()->Label(), u"None: administrators and the technician who installs it");

    model->SetSelectedIntakeIndex(1);
    Await(model->SaveIntakeAsync());
    // The second choice, index 1, must send the id of the first group, index 0: the no-group
    // choice shifts the groups by one.
    EXPECT_EQ(Access().value(u"intakeGroupId").toString(),
              IdText(model->Groups()->As<AccessGroupItem>(0)->Id()));
    EXPECT_EQ(model->InfoMessage(), QString::fromUtf8("Newly installed computers join “Nouveaux”."));
    EXPECT_EQ(model->SelectedIntakeIndex(), 1);

    model->SetSelectedIntakeIndex(0);
    Await(model->SaveIntakeAsync());
    // isNull() is false for a missing key, so the state must hold an explicit null here.
    EXPECT_TRUE(Access().value(u"intakeGroupId").isNull());
    EXPECT_EQ(model->InfoMessage(), u"No more default group.");
}

// Refusals by the server become messages in the model, while the end of the session leaves it as
// an exception for the caller. The busy flag is released in both cases.
TEST_F(DeviceAccessTest, FailuresAreShownAndTheSessionsEndIsNot)
{
    Await(model->LoadAsync());
    // The failure is set for the next request on this path, which is the preview, so no
    // confirmation can be pending afterwards.
    server().FailNext(QString::fromLatin1(ModePath), 403, u"forbidden"_qs);
    Await(model->ToggleModeAsync());
    EXPECT_TRUE(model->ErrorMessage().startsWith(u"Read only: changing these settings requires"));
    EXPECT_FALSE(model->IsModeConfirming()) << "a failed preview leaves the state idle";
    EXPECT_FALSE(model->IsBusy());
    // The server's error code, not just the 409 status, picks out the precise sentence expected
    // below.
    server().FailNext(u"/api/app/v1/device-access/groups"_qs, 409, u"device_group_name_taken"_qs);
    Await(CreateGroup(u"Doublon"_qs));
    EXPECT_EQ(model->ErrorMessage(), u"A group already has this name.");

    // Both steps are needed: an expired access token alone could be renewed with the refresh
    // token.
    services.server.RevokeRefreshTokens();
    services.server.ExpireAccessTokens();
    EXPECT_THROW(Await(model->ToggleModeAsync()), Tarnivex::Server::SessionEndedException);
    EXPECT_FALSE(model->IsBusy());
}

// Drives the editor of one computer through its row: opening, a free save, a save that costs
// access, and a computer unknown to the access state.
TEST_F(DeviceAccessTest, ThePerDeviceEditorPreviewsThenConfirms)
{
    // The first seeded account is an administrator, the second is disabled.
    QJsonArray accounts = Access().value(u"accounts").toArray();
    QJsonObject admin = accounts[0].toObject();
    admin.insert(u"role"_qs, u"OrganizationAdmin"_qs);
    // Qt's JSON values are copies, so each changed object goes back into the array, and the array
    // into the state.
    accounts[0] = admin;
    QJsonObject disabled = accounts[1].toObject();
    disabled.insert(u"isActive"_qs, false);
    accounts[1] = disabled;
    Access().insert(u"accounts"_qs, accounts);
    // The device takes an id that the access state already lists, so that its row and its access
    // rules refer to the same computer.
    const QUuid deviceId = QUuid::fromString(AccessDeviceId(0));
    Add({.Id = deviceId, .Name = u"Accueil"_qs});
    auto& devices = Section(true);
    Await(devices.ReloadAsync());
    Await(model->LoadAsync());
    Await(CreateGroup(u"Tous"_qs, true));

    auto* row = devices.Find(deviceId);
    // RunAsync is awaited in place of execute, which returns before an asynchronous action ends,
    // so the editor is filled when the checks start.
    Await(devices.EditAccessCommand()->RunAsync(row));
    auto* editor = row->AccessEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Title(), QString::fromUtf8("Access to “Accueil”"));
    EXPECT_FALSE(editor->IsBusy());
    EXPECT_TRUE(editor->CanSave());
    ASSERT_EQ(editor->Groups()->Size(), 1);
    EXPECT_EQ(Check(editor->Groups(), 0)->Detail(), u"All technicians");
    // The group is open to all technicians but holds no computers yet, so this one is not in it.
    EXPECT_FALSE(Check(editor->Groups(), 0)->IsChecked());
    ASSERT_EQ(editor->Accounts()->Size(), 5);
    // The detail line gives the reason when an account's role or state matters, and otherwise
    // falls back to its email address.
    EXPECT_EQ(Check(editor->Accounts(), 0)->Detail(), u"Administrator: sees all computers");
    EXPECT_EQ(Check(editor->Accounts(), 1)->Detail(), u"Account disabled");
    EXPECT_EQ(Check(editor->Accounts(), 2)->Detail(), services.Tech(2).Email);

    // Open to everyone, a change costs nothing: saved on the first press.
    Check(editor->Groups(), 0)->SetIsChecked(true);
    Await(devices.SaveAccessAsync(row));
    EXPECT_EQ(editor->SavedMessage(), u"Access saved.");
    EXPECT_TRUE(Check(editor->Groups(), 0)->IsChecked()) << "refilled from the server";

    // By groups, taking the computer out of the all-technicians group costs three accesses.
    Access().insert(u"restricted"_qs, true);
    // Of the five accounts, the administrator sees every computer anyway and the disabled one does
    // not count: 5 - 1 - 1 = 3 lose this one.
    Check(editor->Groups(), 0)->SetIsChecked(false);
    EXPECT_FALSE(editor->HasSavedMessage()) << "an edit hides the saved message";
    Await(devices.SaveAccessCommand()->RunAsync(row));
    EXPECT_EQ(editor->SaveLabel(), u"Confirm");
    // The comma after the name shows that other people follow; the third account comes first
    // because the two before it lose nothing.
    EXPECT_TRUE(editor->Loss().startsWith(services.Tech(2).DisplayName + u", "_qs))
        << editor->Loss().toStdString();
    // Access given directly makes up for the group for this account, so the next preview concerns
    // only the two others.
    Check(editor->Accounts(), 2)->SetIsChecked(true);
    EXPECT_EQ(editor->SaveLabel(), u"Save") << "unchecking after Confirm withdraws the loss";
    // Previews again, since two accounts still lose access; the following press is the one that
    // saves.
    Await(devices.SaveAccessAsync(row));
    ASSERT_TRUE(editor->HasLoss());
    Await(devices.SaveAccessAsync(row));
    EXPECT_EQ(editor->SavedMessage(), u"Access saved.");
    // The direct grant and the removal from the group were both stored by the same confirmed save.
    EXPECT_TRUE(Check(editor->Accounts(), 2)->IsChecked());
    EXPECT_FALSE(Check(editor->Groups(), 0)->IsChecked());

    // A computer the state does not list: every account unchecked.
    DeviceRecord stranger{.Name = u"Inconnu"_qs};
    const auto dto = stranger.Dto();
    // Adds the computer to the list as a single pushed state, without touching the access state,
    // which therefore has no entry for its id.
    devices.Apply(&dto);
    Await(devices.EditAccessAsync(devices.Find(stranger.Id)));
    // The editor must still open and list the accounts, with no access assumed for a computer it
    // has no rules for.
    for (QObject* item : devices.Find(stranger.Id)->AccessEditor()->Accounts()->Items())
        EXPECT_FALSE(static_cast<AccessCheck*>(item)->IsChecked());
}

} // namespace
} // namespace Kestova::Testing::Devices
