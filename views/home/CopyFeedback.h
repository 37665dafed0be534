#pragma once

#include "core/TimeSource.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <chrono>
#include <list>
#include <memory>

namespace Tarnivex::Home {

// What one copy button says of its copies: "copied" (its icon and tooltip) for 1.5 s after each successful
// copy, each copy on its own time, or why the last copy failed until a later one succeeds. Every button has
// its own, so a copy on one never shortens or ends another's. UI thread.
class CopyFeedback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ Copied NOTIFY changed FINAL)
    Q_PROPERTY(QString tip READ Tip NOTIFY changed FINAL)
public:
    static constexpr std::chrono::milliseconds Duration{1500};

    explicit CopyFeedback(QObject* parent = nullptr);
    explicit CopyFeedback(Core::TimeSource& time, QObject* parent = nullptr);
    ~CopyFeedback() override;

    bool Copied() const { return copied_; }
    QString Tip() const;

    void ShowCopied();
    // `message`: the clipboard's own words for what went wrong.
    void ShowFailure(const QString& message);

Q_SIGNALS:
    void changed();

private:
    struct Pending {
        std::unique_ptr<Core::TimerHandle> Handle;
        bool Fired = false;
    };

    void Expire();

    Core::TimeSource& time_;
    bool copied_ = false;
    QString failure_;
    std::list<Pending> pending_;
};

} // namespace Tarnivex::Home
