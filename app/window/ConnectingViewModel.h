#pragma once

#include "contracts/SignInContracts.h"
#include "core/Command.h"
#include "core/ViewModelBase.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnivex::Core {
class TimeSource;
} // namespace Tarnivex::Core

namespace Tarnivex::App {

class Navigator;

// The page shown while a stored session is checked: asks the server who is signed in, counts down to the
// next attempt while the server cannot be reached, and says so when the server wants a newer console.
class ConnectingViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")
    Q_PROPERTY(QString title READ Title NOTIFY titleChanged FINAL)
    Q_PROPERTY(QString detail READ Detail NOTIFY detailChanged FINAL)
    Q_PROPERTY(bool isTrying READ IsTrying NOTIFY isTryingChanged FINAL)
    Q_PROPERTY(bool isWaiting READ IsWaiting NOTIFY isWaitingChanged FINAL)
    Q_PROPERTY(bool isSigningOut READ IsSigningOut NOTIFY isSigningOutChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* retryNowCommand READ RetryNowCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* signOutCommand READ SignOutCommand CONSTANT FINAL)
public:
    // A number in [0, 1) for each delay; the default draws from one process-wide generator.
    using Random = std::function<double()>;

    ConnectingViewModel(Navigator& navigator, Core::TimeSource& time, Random random = {});
    ~ConnectingViewModel() override;

    const QString& Title() const { return title_; }
    const QString& Detail() const { return detail_; }
    bool IsTrying() const { return isTrying_; }
    bool IsWaiting() const { return isWaiting_; }
    bool IsSigningOut() const { return isSigningOut_; }
    Core::Command* RetryNowCommand() const { return retryNow_; }
    Core::Command* SignOutCommand() const { return signOut_; }
    // Failed attempts so far; never reset while the page lives.
    int Attempts() const { return attempts_; }

    std::stop_token PageToken() const { return page_.get_token(); }

    // The probe loop; ends by navigating or when the page token is cancelled.
    QCoro::Task<> RunAsync(std::stop_token pageToken);
    // Ends the current wait at once; nothing without one.
    void RetryNow();
    QCoro::Task<> SignOutAsync();
    void Dispose() override;

    // The delay before attempt `attempt` (from 1) retries, with the server's wish and a draw in [0, 1).
    static std::chrono::nanoseconds
    RetryDelay(int attempt, std::optional<std::chrono::nanoseconds> retryAfter, double random);

Q_SIGNALS:
    void titleChanged();
    void detailChanged();
    void isTryingChanged();
    void isWaitingChanged();
    void isSigningOutChanged();

private:
    enum class Outcome { Done, Outdated, Unavailable, Failed };
    QCoro::Task<Outcome> AttemptAsync(std::stop_token pageToken);
    // False when the page token ended the wait.
    QCoro::Task<bool> WaitAsync(bool countdown, std::chrono::nanoseconds delay, std::stop_token pageToken,
                                QString detailText);

    void SetTitle(const QString& value);
    void SetDetail(const QString& value);
    void SetIsTrying(bool value);
    void SetIsWaiting(bool value);
    void SetIsSigningOut(bool value);

    Navigator& navigator_;
    Core::TimeSource& time_;
    Random random_;
    std::stop_source page_;
    std::optional<std::stop_source> retry_;
    Core::Command* retryNow_;
    Core::Command* signOut_;
    QString title_;
    QString detail_;
    bool isTrying_ = true;
    bool isWaiting_ = false;
    bool isSigningOut_ = false;
    int attempts_ = 0;
    QString failureText_;
    std::optional<std::chrono::nanoseconds> retryAfter_;
};

} // namespace Tarnivex::App
