#pragma once

#include <QString>

namespace Tarnivex::Workspace {

// Overwrites a password's characters before letting it go. A copy that shares them (held by the view's
// engine, say) keeps its own: only the last holder's overwrite reaches the memory.
inline void WipeSecret(QString& secret)
{
    if (!secret.isDetached()) {
        secret = QString();
        return;
    }
    secret.fill(QChar(0));
    secret.clear();
}

} // namespace Tarnivex::Workspace
