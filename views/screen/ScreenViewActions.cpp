/*
 * Writes the action state that the menus are bound to: a setter hands its field and the new value
 * to one helper and emits its change signal when the helper reports a difference.
 */
#include "views/screen/ScreenViewActions.h"

namespace Tarnivex::Views {

namespace {

// Returns whether the field changed. It is written before the caller emits, so a binding that
// reads back gets the new value. Setting pasteEnabled_ to true twice from its initial false
// notifies once.
template <typename T> bool Replace(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void ScreenViewActions::SetLockEnabled(bool enabled)
{
    if (Replace(lockEnabled_, enabled))
        Q_EMIT lockEnabledChanged();
}

void ScreenViewActions::SetSecureAttentionEnabled(bool enabled)
{
    if (Replace(secureAttentionEnabled_, enabled))
        Q_EMIT secureAttentionEnabledChanged();
}

void ScreenViewActions::SetRestartConfirmEnabled(bool enabled)
{
    if (Replace(restartConfirmEnabled_, enabled))
        Q_EMIT restartConfirmEnabledChanged();
}

void ScreenViewActions::SetRestartConfirmationOpen(bool open)
{
    if (Replace(restartConfirmationOpen_, open))
        Q_EMIT restartConfirmationOpenChanged();
}

void ScreenViewActions::SetRestartError(const QString& error)
{
    if (Replace(restartError_, error))
        Q_EMIT restartErrorChanged();
}

void ScreenViewActions::SetPasteCaption(const QString& caption)
{
    if (Replace(pasteCaption_, caption))
        Q_EMIT pasteCaptionChanged();
}

void ScreenViewActions::SetPasteEnabled(bool enabled)
{
    if (Replace(pasteEnabled_, enabled))
        Q_EMIT pasteEnabledChanged();
}

} // namespace Tarnivex::Views
