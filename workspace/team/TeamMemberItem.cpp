/*
 * Turns one team member received from the server into the finished texts of its row. The
 * constructor works everything out once, and nothing here changes it later. Equality compares
 * those results, not the source data, so two items are equal exactly when their rows would look
 * the same.
 */
#include "TeamMemberItem.h"

#include "core/Errors.h"

#include "localization/TeamTexts.h"

#include <QStringList>

namespace Tarnivex::Workspace {

using Localization::TeamTexts;

namespace {

// A missing, zero or negative count gives a null string, which is what `HasAssistances` tests for.
QString AssistancesOf(const std::optional<int>& count)
{
    if (!count || *count <= 0)
        return QString();
    if (*count == 1)
        return TeamTexts::InSupportSession();
    return TeamTexts::SupportSessions(*count);
}

} // namespace

TeamMemberItem::TeamMemberItem(const Contracts::TeamMemberDto* member, QObject* parent) : QObject(parent)
{
    if (!member)
        throw Core::ArgumentError("member");
    name_ = member->IsYou() ? TeamTexts::You(member->DisplayName()) : member->DisplayName();
    email_ = member->Email();
    roleLabel_ =
        member->FromDirectory() ? TeamTexts::FromDirectory(member->RoleLabel()) : member->RoleLabel();
    isOnline_ = member->Online();
    statusLabel_ = isOnline_ ? TeamTexts::Online() : TeamTexts::Offline();
    assistancesLabel_ = AssistancesOf(member->Assistances());
    // Taken from the plain display name, since `name_` may carry the wording added for the user's
    // own row.
    initials_ = InitialsOf(member->DisplayName());
}

// `QString` treats null and empty as equal, so the null check is separate: `hasAssistances`
// depends on it.
bool TeamMemberItem::operator==(const TeamMemberItem& other) const
{
    return name_ == other.name_ && email_ == other.email_ && roleLabel_ == other.roleLabel_ &&
           isOnline_ == other.isOnline_ && statusLabel_ == other.statusLabel_ &&
           assistancesLabel_ == other.assistancesLabel_ &&
           assistancesLabel_.isNull() == other.assistancesLabel_.isNull() && initials_ == other.initials_;
}

// "anna maria rossi" gives "AM"; an empty or blank name gives "?".
QString TeamMemberItem::InitialsOf(const QString& displayName)
{
    QString initials;
    int taken = 0;
    // Words are what blanks separate: a tab or a line break inside a name is part of its word.
    for (const QString& piece : displayName.split(u' ', Qt::SkipEmptyParts)) {
        const QString word = piece.trimmed();
        // A piece holding only a tab trims to nothing; `at(0)` below needs at least one character.
        if (word.isEmpty())
            continue;
        // The first character, a surrogate pair kept whole.
        const qsizetype length = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        // QString::toUpper follows the Unicode rules, whatever the culture.
        initials += word.left(length).toUpper();
        if (++taken == 2)
            break;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

} // namespace Tarnivex::Workspace
