#pragma once

// "The owner may be gone after this await": a coroutine or a callback that can outlive the object it
// belongs to takes an OwnerWatch before it suspends and asks Gone() after every resumption, before it
// touches the owner again.
//
//     const Core::OwnerWatch owner(this);          // a QObject owner
//     auto answer = co_await fetching;
//     if (owner.Gone())
//         co_return;
//
// An owner that is not a QObject holds an OwnerLifetime and hands out its Watch(); the lifetime ends when
// it is destroyed, or earlier by End() (a destructor that stops its work before its members go).
// Watches are checked on the owner's thread.

#include <QObject>
#include <QPointer>

#include <memory>

namespace Tarnivex::Core {

class OwnerWatch {
public:
    explicit OwnerWatch(const QObject* owner) : object_(const_cast<QObject*>(owner)), watchesObject_(true) {}

    bool Gone() const { return watchesObject_ ? object_.isNull() : !*alive_; }

private:
    friend class OwnerLifetime;
    explicit OwnerWatch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}

    QPointer<QObject> object_;
    std::shared_ptr<const bool> alive_;
    bool watchesObject_ = false;
};

class OwnerLifetime {
public:
    OwnerLifetime() = default;
    OwnerLifetime(const OwnerLifetime&) = delete;
    OwnerLifetime& operator=(const OwnerLifetime&) = delete;
    ~OwnerLifetime() { End(); }

    OwnerWatch Watch() const { return OwnerWatch(alive_); }
    void End() { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Tarnivex::Core
