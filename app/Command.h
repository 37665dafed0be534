#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::App {

// A command that a view binds to a button. A synchronous action runs at once; an asynchronous one runs
// as a task and cannot run twice at the same time (`running` is true meanwhile and `canExecute` false).
// An error escaping either is a UI-thread error: logged under "interface", the program goes on.
class Command final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by view models")
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged FINAL)
    Q_PROPERTY(bool running READ Running NOTIFY runningChanged FINAL)
public:
    using Action = std::function<void()>;
    using AsyncAction = std::function<QCoro::Task<>()>;

    Command(Action action, QObject* parent);
    Command(AsyncAction action, QObject* parent);

    bool CanExecute() const { return enabled_ && !running_; }
    bool Running() const { return running_; }
    void SetEnabled(bool enabled);

    Q_INVOKABLE void execute();

Q_SIGNALS:
    void canExecuteChanged();
    void runningChanged();

private:
    QCoro::Task<> RunAsync();
    void SetRunning(bool running);

    Action action_;
    AsyncAction asyncAction_;
    bool enabled_ = true;
    bool running_ = false;
};

} // namespace Tarnivex::App
