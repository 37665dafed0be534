#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqml.h>

#include <exception>
#include <functional>

namespace Tarnivex::Core {

// A command that a view binds to a button. A synchronous action runs at once; an asynchronous one runs
// as a task and cannot run twice at the same time (`running` is true meanwhile and `canExecute` false).
// An error escaping either is a UI-thread error: it goes to the handler the shell installs (logged under
// "interface", the program goes on); until one is installed, to the trace output.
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

    using ErrorHandler = std::function<void(std::exception_ptr)>;
    static void SetUnexpectedErrorHandler(ErrorHandler handler);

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

} // namespace Tarnivex::Core
