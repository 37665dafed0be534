#pragma once

#include <QFuture>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace Tarnivex::Session {

// Turns a device (the microphone, the camera) on and off one switch at a time on the thread pool. Every
// queued switch applies the latest wish, so the last wish wins; a device that fails while wanted on is
// switched off once and its failure reported once.
class DeviceSwitch {
public:
    // The wanted state in, the device's actual state out; runs on the thread pool.
    using Apply = std::function<bool(bool wanted)>;

    explicit DeviceSwitch(Apply apply);
    ~DeviceSwitch();
    DeviceSwitch(const DeviceSwitch&) = delete;
    DeviceSwitch& operator=(const DeviceSwitch&) = delete;

    // Records the wish and queues one switch after all earlier ones; ends with the actual state, or with
    // the apply function's failure. Never blocks.
    QFuture<bool> SetAsync(bool on);
    // The device failed: when it was wanted on, switches it off and returns true (report the failure);
    // otherwise false.
    bool Fail();
    bool Wanted() const;

    // The user's text for a failure of the microphone; a null failure is an argument error.
    static QString DescribeMicrophone(const std::exception_ptr& failure);
    // The user's text for a failure of the camera; a null failure is an argument error.
    static QString DescribeCamera(const std::exception_ptr& failure);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Tarnivex::Session
