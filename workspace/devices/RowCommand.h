#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

// A command that a row's button runs with the row (or another item) as its parameter. An asynchronous one
// runs once at a time over every row: while it runs, `canExecute` is false everywhere it is bound. An error
// escaping the action is a UI-thread error (Core::UnexpectedErrors).
class RowCommand final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by view models")
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged FINAL)
    Q_PROPERTY(bool running READ Running NOTIFY runningChanged FINAL)
public:
    using Action = std::function<void(QObject*)>;
    using AsyncAction = std::function<QCoro::Task<>(QObject*)>;

    RowCommand(Action action, QObject* parent);
    RowCommand(AsyncAction action, QObject* parent);

    bool CanExecute() const { return !running_; }
    bool Running() const { return running_; }

    Q_INVOKABLE void execute(QObject* parameter = nullptr);
    // The run itself, for tests and for callers that wait for its end; refused (completed at once) while a
    // run is going.
    QCoro::Task<> RunAsync(QObject* parameter);

Q_SIGNALS:
    void canExecuteChanged();
    void runningChanged();

private:
    void SetRunning(bool running);

    Action action_;
    AsyncAction asyncAction_;
    bool running_ = false;
};

} // namespace Tarnivex::Workspace
