#include "server/signin/LoginChange.h"

namespace Tarnivex::Server {

void WipeText(QString& text)
{
    // Filling a shared buffer would detach first and overwrite only a fresh copy, so the reference
    // is simply dropped.
    if (!text.isEmpty() && !text.isDetached())
        text = QString();
    text.fill(QChar(0));
    text.clear();
}

void AssignText(QString& member, const QString& value, const LoginNotify& notify, LoginChange change)
{
    if (member == value)
        return;
    // The equality test above also keeps a member assigned to itself from being wiped before it is
    // read.
    WipeText(member);
    member = value;
    notify(change);
}

void AssignFlag(bool& member, bool value, const LoginNotify& notify, LoginChange change)
{
    if (member == value)
        return;
    member = value;
    notify(change);
}

} // namespace Tarnivex::Server
