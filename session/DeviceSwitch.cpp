/*
 * Runs the on and off switches of one device in order on the global thread pool and words its
 * failures for the user. SetAsync stores the wish, queues a promise and starts a runner if none is
 * active; Drain answers the promises one by one with the result of applying the current wish. Fail
 * goes through the same queue. The shared state is co-owned by the runner, so queued switches
 * still complete after the DeviceSwitch is gone.
 */
#include "DeviceSwitch.h"

#include "core/Errors.h"
#include "localization/MediaTexts.h"
#include "media/camera/CameraTypes.h"

#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <mutex>
#include <typeinfo>

namespace Tarnivex::Session {

// The mutex guards the queue and the running flag. The wish is atomic instead, since it is read
// and changed outside the lock.
struct DeviceSwitch::State {
    Apply apply;
    std::atomic<int> wanted{0};
    std::mutex mutex;
    std::deque<std::shared_ptr<QPromise<bool>>> queue;
    bool running = false;

    // One runner at a time on the pool takes the queued switches in order.
    static void Drain(const std::shared_ptr<State>& self)
    {
        for (;;) {
            std::shared_ptr<QPromise<bool>> promise;
            {
                std::lock_guard lock(self->mutex);
                if (self->queue.empty()) {
                    // Cleared under the same lock that found the queue empty. A concurrent
                    // SetAsync therefore either has its promise seen here or finds no runner and
                    // starts one; otherwise a promise could stay queued with nobody to answer it.
                    self->running = false;
                    return;
                }
                promise = std::move(self->queue.front());
                self->queue.pop_front();
            }
            // Read now: a later wish replaces an earlier one that has not run yet.
            const bool wish = self->wanted.load() == 1;
            // A failure goes to this promise alone and the runner carries on with the next. The
            // wish is left unchanged, so Fail can still turn it off.
            try {
                const bool actual = self->apply(wish);
                if (actual != wish) {
                    // If on was wished and the device stayed off, the wish becomes 0 and a later
                    // Fail has nothing to do. If SetAsync has stored the opposite value meanwhile,
                    // the exchange fails and the newer wish stands.
                    int expected = wish ? 1 : 0;
                    // Only when no wish was made meanwhile.
                    self->wanted.compare_exchange_strong(expected, actual ? 1 : 0);
                }
                promise->addResult(actual);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // Needed after a result and after an exception alike: the future is not finished
            // without it.
            promise->finish();
        }
    }
};

DeviceSwitch::DeviceSwitch(Apply apply) : state_(std::make_shared<State>())
{
    if (!apply)
        throw Core::ArgumentError("apply");
    state_->apply = std::move(apply);
}

DeviceSwitch::~DeviceSwitch() = default;

QFuture<bool> DeviceSwitch::SetAsync(bool on)
{
    // Stored before queueing, so the run that answers this promise sees this wish or a newer one.
    // On, off and on again before the runner starts makes three calls, all with true.
    state_->wanted.store(on ? 1 : 0);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    bool startRunner = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(promise));
        startRunner = !state_->running;
        // Set while still holding the lock, so two callers cannot both start a runner.
        state_->running = true;
    }
    if (startRunner) {
        auto state = state_;
        // The task holds the state, not this object, which may be destroyed before the pool gets
        // to it.
        QThreadPool::globalInstance()->start([state] { State::Drain(state); });
    }
    return future;
}

bool DeviceSwitch::Fail()
{
    int expected = 1;
    // When several threads report a failure at once, one exchange succeeds, so the off switch is
    // queued and true is returned once.
    if (!state_->wanted.compare_exchange_strong(expected, 0))
        return false;
    (void)SetAsync(false);
    return true;
}

bool DeviceSwitch::Wanted() const
{
    return state_->wanted.load() == 1;
}

QString DeviceSwitch::DescribeMicrophone(const std::exception_ptr& failure)
{
    if (!failure)
        throw Core::ArgumentError("exception");
    // The result-code rows of other platforms' sound stacks (access denied, no device, exclusive use) have
    // no counterpart in PulseAudio's simple API: its failures are texts.
    try {
        // Rethrowing is how the type behind an exception pointer is found. The handlers run from
        // the most specific to the most general, and that order must be kept.
        std::rethrow_exception(failure);
    } catch (const Core::InvalidOperationError& e) {
        const QString message = QString::fromStdString(e.what());
        // The choice depends on the message's wording: changing this prefix where the error is
        // thrown would move it to the general text.
        if (message.startsWith(QStringLiteral("Micro indisponible")))
            return Localization::MediaTexts::MicrophoneOffSuffix(message);
        return Localization::MediaTexts::MicrophoneUnavailable(message);
    } catch (const std::exception& e) {
        return Localization::MediaTexts::MicrophoneUnavailable(QString::fromStdString(e.what()));
    } catch (...) {
        return Localization::MediaTexts::MicrophoneUnavailable(QStringLiteral("erreur inconnue"));
    }
}

QString DeviceSwitch::DescribeCamera(const std::exception_ptr& failure)
{
    using Media::Video::CameraProblem;
    using Media::Video::CameraUnavailableException;
    if (!failure)
        throw Core::ArgumentError("exception");
    try {
        std::rethrow_exception(failure);
    } catch (const CameraUnavailableException& e) {
        // Only the camera's own failure, not a kind derived from it, has a text of its own.
        if (typeid(e) == typeid(CameraUnavailableException)) {
            switch (e.Problem()) {
            case CameraProblem::NoCamera:
                return Localization::MediaTexts::NoCamera();
            case CameraProblem::AccessDenied:
                return Localization::MediaTexts::CameraAccessDeniedLinux();
            case CameraProblem::Busy:
                return Localization::MediaTexts::CameraBusy();
            case CameraProblem::FormatUnsupported:
                return Localization::MediaTexts::CameraFormatUnsupported();
            case CameraProblem::NotOnThisSystem:
                return Localization::MediaTexts::CameraNotOnThisSystem();
            case CameraProblem::Unavailable:
                // Leaves the switch for the general text below, which carries the exception's own
                // message.
                break;
            }
        }
        return Localization::MediaTexts::CameraUnavailable(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        return Localization::MediaTexts::CameraUnavailable(QString::fromStdString(e.what()));
    } catch (...) {
        return Localization::MediaTexts::CameraUnavailable(QStringLiteral("erreur inconnue"));
    }
}

} // namespace Tarnivex::Session
