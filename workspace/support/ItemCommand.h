#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

// A command of the support panel whose parameter is the row it acts on (a request item or an offer). Each
// run is a task of its own: two rows may run at the same time, and a row's own busy flag says whether it
// may run again. An error escaping a run is a UI-thread error (Core::UnexpectedErrors).
class ItemCommand final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
public:
    using Action = std::function<QCoro::Task<void>(QObject*)>;
    using SyncAction = std::function<void(QObject*)>;

    ItemCommand(Action action, QObject* parent);
    ItemCommand(SyncAction action, QObject* parent);

    Q_INVOKABLE void execute(QObject* parameter);

private:
    static QCoro::Task<void> RunAsync(Action action, QObject* parameter);

    Action action_;
    SyncAction syncAction_;
};

// A command that runs `run` with its parameter when the parameter is a `Row`, and does nothing otherwise.
template <class Row, class Run> ItemCommand* MakeRowCommand(QObject* parent, Run run)
{
    return new ItemCommand(ItemCommand::Action([run](QObject* parameter) -> QCoro::Task<void> {
                               if (Row* row = qobject_cast<Row*>(parameter))
                                   co_await run(row);
                           }),
                           parent);
}

// The command kept in `slot`, made on first use: runs `run` of `owner` with a parameter that is a `Row`.
template <class Owner, class Row>
ItemCommand* LazyRowCommand(ItemCommand*& slot, Owner* owner, QCoro::Task<void> (Owner::*run)(Row*))
{
    if (!slot)
        slot = MakeRowCommand<Row>(owner, [owner, run](Row* row) { return (owner->*run)(row); });
    return slot;
}

} // namespace Tarnivex::Workspace
