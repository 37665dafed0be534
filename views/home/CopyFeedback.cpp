/*
 * Derives the tooltip from a copied flag and a failure text, emitting changed after each update so
 * bindings read them again. ShowCopied also starts a timer, whose callback ends in Expire.
 */
#include "CopyFeedback.h"

#include "core/PostToMain.h"
#include "localization/SessionsTexts.h"

namespace Tarnivex::Home {

using Localization::SessionsTexts;

CopyFeedback::CopyFeedback(QObject* parent) : CopyFeedback(Core::TimeSource::System(), parent) {}

CopyFeedback::CopyFeedback(Core::TimeSource& time, QObject* parent) : QObject(parent), time_(time) {}

CopyFeedback::~CopyFeedback() = default;

QString CopyFeedback::Tip() const
{
    if (!failure_.isEmpty())
        return SessionsTexts::CopyFailed(failure_);
    return copied_ ? SessionsTexts::AddressCopied() : SessionsTexts::CopyAddressTip();
}

void CopyFeedback::ShowCopied()
{
    copied_ = true;
    failure_.clear();
    // List elements stay put, so the callback's reference to this entry holds while others are
    // added or removed.
    Pending& pending = pending_.emplace_back();
    pending.Handle = time_.StartTimer(Duration, [this, &pending] {
        pending.Fired = true;
        // A handle may not go inside its own callback: the fired ones are dropped once it has returned.
        Core::PostToMain(this, [this] { pending_.remove_if([](const Pending& p) { return p.Fired; }); });
        Expire();
    });
    Q_EMIT changed();
}

void CopyFeedback::ShowFailure(const QString& message)
{
    failure_ = message.isEmpty() ? SessionsTexts::UnknownReason() : message;
    Q_EMIT changed();
}

void CopyFeedback::Expire()
{
    copied_ = false;
    failure_.clear();
    Q_EMIT changed();
}

} // namespace Tarnivex::Home
