/*
 * Represents one colleague in a request's hand-over menu and runs the two operations it was given.
 * Each command starts the matching Async method without waiting, so the operation's text is
 * dropped; a caller that wants the text awaits PassAsync or InviteAsync. The request item is held
 * through a QPointer, which turns null when the item is destroyed.
 */
#include "TransferColleagueViewModel.h"

#include "SupportRequestItemViewModel.h"

namespace Tarnivex::Workspace {

TransferColleagueViewModel::TransferColleagueViewModel(SupportRequestItemViewModel* item, QUuid technicianId,
                                                       QString name, QString roleLabel, Operation pass,
                                                       Operation invite, QObject* parent)
    : QObject(parent), item_(item), technicianId_(technicianId), name_(std::move(name)),
      roleLabel_(std::move(roleLabel)), pass_(std::move(pass)), invite_(std::move(invite))
{
}

QString TransferColleagueViewModel::Label() const
{
    return name_ + u" · "_qs + roleLabel_;
}

QCoro::Task<QString> TransferColleagueViewModel::PassAsync()
{
    // An empty operation or a destroyed item ends the task with an empty text and starts nothing.
    if (!pass_ || !item_)
        co_return QString(u""_qs);
    co_return co_await pass_(this);
}

QCoro::Task<QString> TransferColleagueViewModel::InviteAsync()
{
    if (!invite_ || !item_)
        co_return QString(u""_qs);
    co_return co_await invite_(this);
}

namespace {

// Runs an operation nobody waits for: the command must not outlive the row it belongs to, and the list
// may replace its rows while a hand-over is under way.
void RunUnawaited(QCoro::Task<QString> task)
{
    (void)[](QCoro::Task<QString> running)->QCoro::Task<void>
    {
        (void)co_await running;
    }
    (std::move(task));
}

} // namespace

Core::Command* TransferColleagueViewModel::PassCommand()
{
    // Built on first use and kept, so repeated reads give the same pointer, as the CONSTANT
    // property needs; its parent is this row, which the action captures.
    if (!passCommand_)
        passCommand_ = new Core::Command(Core::Command::Action([this] { RunUnawaited(PassAsync()); }), this);
    return passCommand_;
}

Core::Command* TransferColleagueViewModel::InviteCommand()
{
    if (!inviteCommand_)
        inviteCommand_ =
            new Core::Command(Core::Command::Action([this] { RunUnawaited(InviteAsync()); }), this);
    return inviteCommand_;
}

} // namespace Tarnivex::Workspace
