#pragma once

#include <QObject>
#include <QString>

#include <utility>

namespace Tarnivex::Server {

// Overwrites the characters this string holds before letting it go; a copy that QML still holds is
// beyond reach, so this is the best a QString allows.
void WipeText(QString& text);

// The setters of the sign-in page's parts: each stores `value` and raises `changed` of `owner` only on a
// real change. A replaced text is wiped first (it may be a secret).
template <typename Owner>
void AssignText(Owner& owner, QString& member, const QString& value, void (Owner::*changed)())
{
    if (member == value)
        return;
    WipeText(member);
    member = value;
    Q_EMIT(owner.*changed)();
}

template <typename Owner, typename Value>
void AssignValue(Owner& owner, Value& member, Value value, void (Owner::*changed)())
{
    if (member == value)
        return;
    member = std::move(value);
    Q_EMIT(owner.*changed)();
}

} // namespace Tarnivex::Server
