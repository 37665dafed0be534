#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace Tarnivex::Workspace {

// A function handed to a view inside a request record: one operation of an owner on a target. Two are
// equal when they are the same operation on the same target (or both absent), whatever the function
// object; the text form is the operation's name, empty when absent.
template <class Signature> class BoundAction {
public:
    BoundAction() = default;
    BoundAction(const char* operation, const void* target, std::function<Signature> call)
        : operation_(operation), target_(target), call_(std::move(call))
    {
    }

    explicit operator bool() const { return static_cast<bool>(call_); }
    template <class... Args> decltype(auto) operator()(Args&&... args) const
    {
        return call_(std::forward<Args>(args)...);
    }

    const char* Operation() const { return operation_; }
    const void* Target() const { return target_; }

    bool operator==(const BoundAction& other) const
    {
        if (!call_ || !other.call_)
            return !call_ && !other.call_;
        return QString::fromLatin1(operation_) == QString::fromLatin1(other.operation_) &&
               target_ == other.target_;
    }

    QString ToString() const { return call_ ? QString::fromLatin1(operation_) : QString(); }

private:
    const char* operation_ = "";
    const void* target_ = nullptr;
    std::function<Signature> call_;
};

} // namespace Tarnivex::Workspace
