// The records a screen view is built from: their functions compare as operations on targets, the records
// member by member, and each writes itself as "Type { A = x, ... }".
#include "views/screen/ScreenViewRequest.h"

#include <gtest/gtest.h>

using Tarnivex::Views::BoundAction;
using Tarnivex::Views::ComputerInfoAnswer;
using Tarnivex::Views::RestartAnswer;
using Tarnivex::Views::ScreenTransferActions;
using Tarnivex::Views::ScreenViewRequest;

namespace {

using Notice = BoundAction<QCoro::Task<QString>()>;

// Finishes at once with an empty string. The tests only compare and print the actions that wrap
// it, and no action is ever run.
QCoro::Task<QString> Answer()
{
    co_return QString();
}

} // namespace

TEST(ScreenViewRequest, AFunctionIsEqualToTheSameOperationOnTheSameTargetAndAnUnnamedOneOnlyToItsCopies)
{
    // Only the addresses of these two ints matter: they stand as two different targets, and their
    // values are never read.
    int first = 0;
    int second = 0;
    const Notice lock("LockSessionAsync", &first, Answer);
    // The lambda has another type than Answer, so name and target alone can make the two equal.
    EXPECT_EQ(lock, Notice("LockSessionAsync", &first, [] { return Answer(); })) << "whatever the function";
    EXPECT_NE(lock, Notice("LockSessionAsync", &second, Answer));
    EXPECT_NE(lock, Notice("SecureAttentionAsync", &first, Answer));
    EXPECT_NE(lock, Notice());
    // Name and target count for nothing without a function, so this equals a default-built action.
    EXPECT_EQ(Notice(), Notice("LockSessionAsync", &first, nullptr)) << "an empty function is absent";

    // With no name to compare, identity travels with the copy: wrapping the same Answer a second
    // time gives an unequal action.
    const Notice unnamed = Answer;
    const Notice copy = unnamed;
    EXPECT_TRUE(unnamed);
    EXPECT_EQ(copy, unnamed);
    EXPECT_NE(unnamed, Notice(Answer)) << "two unnamed functions are two operations";
    EXPECT_NE(unnamed, Notice());
    // An empty std::function is taken as absent, like nullptr above, and not as one more unnamed
    // operation.
    EXPECT_EQ(Notice(std::function<QCoro::Task<QString>()>()), Notice());
}

TEST(ScreenViewRequest, TheRecordsCompareMemberByMemberAndWriteTheirMembersInOrder)
{
    int item = 0;
    ScreenViewRequest request;
    request.RequestId = QUuid(QStringLiteral("{6f1c1f5e-8a52-4c2e-9d7b-0a5d2f3e4b61}"));
    request.Title = QStringLiteral("Screen of PC-7 — code 12 34 56 78");
    request.Lock = Notice("LockSessionAsync", &item, Answer);
    request.MachineName = QStringLiteral("PC-7");
    request.IsLinuxAgent = true;
    ScreenTransferActions transfer;
    transfer.Cancel = Notice("WithdrawTransferAsync", &item, Answer);
    request.Transfer = transfer;

    ScreenViewRequest same = request;
    same.Lock = Notice("LockSessionAsync", &item, [] { return Answer(); });
    EXPECT_EQ(same, request);
    // The copy has its own Transfer, so clearing its Cancel leaves the one in request, which the
    // text below still prints.
    same.Transfer->Cancel = {};
    EXPECT_NE(same, request) << "a nested record compares by value";

    // An unset member keeps its label with nothing after "= ", so an empty last member leaves two
    // spaces before the brace. An action is written by its name alone, and the id without its
    // braces.
    EXPECT_EQ(request.ToString(),
              QStringLiteral("ScreenViewRequest { RequestId = 6f1c1f5e-8a52-4c2e-9d7b-0a5d2f3e4b61, "
                             "Title = Screen of PC-7 — code 12 34 56 78, CreateViewer = , Chat = , "
                             "EndWhenClosed = , Restart = , Lock = LockSessionAsync, SecureAttention = , "
                             "MachineName = PC-7, ComputerInfo = , IsLinuxAgent = True, ClientSoundAtStart = "
                             "False, Transfer = ScreenTransferActions { LoadColleagues = , Offer = , "
                             "PendingLabel = , Cancel = WithdrawTransferAsync, Invite = , Guest = , "
                             "RemoveGuest = , LeavingGuest =  } }"));
    EXPECT_EQ((RestartAnswer{true, QStringLiteral("Restarting.")}).ToString(),
              QStringLiteral("RestartAnswer { Requested = True, Message = Restarting. }"));
    EXPECT_EQ(ComputerInfoAnswer{}.ToString(), QStringLiteral("ComputerInfoAnswer { Info = , Error =  }"));
    // Info is unset on both sides, so Error alone makes the difference.
    EXPECT_NE(ComputerInfoAnswer{}, (ComputerInfoAnswer{std::nullopt, QStringLiteral("No answer.")}));
}
