#pragma once

#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Tarnivex::Views {

// A function handed to a view inside a request record: one operation of an owner on a target. Two are
// equal when they are the same operation on the same target (or both absent), whatever the function
// object; the text form is the operation's name, empty when absent. A function given without a name (a
// test's stand-in, a view's own) is equal only to its copies.
template <class Signature> class BoundAction {
public:
    BoundAction() = default;
    BoundAction(const char* operation, const void* target, std::function<Signature> call)
        : operation_(operation), target_(target), call_(std::move(call))
    {
    }
    // Not explicit: assigned in place of a plain function.
    template <class Call>
    requires(!std::same_as<std::remove_cvref_t<Call>, BoundAction> &&
             std::is_constructible_v<std::function<Signature>, Call>) BoundAction(Call&& call)
        : call_(std::forward<Call>(call))
    {
        if (call_) {
            origin_ = std::make_shared<const char>('\0');
            target_ = origin_.get();
        }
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
    // The identity of a function given without a name, kept while a copy lives.
    std::shared_ptr<const char> origin_;
    std::function<Signature> call_;
};

} // namespace Tarnivex::Views
