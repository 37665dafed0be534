/*
 * Turns one relay's server record and probe results into the texts, flags and bar width a row
 * shows. The constructor takes in the data and builds one check item per result; the other methods
 * compute their answer from it on each call. Either half may be missing, so the record is tested
 * before it is read and an empty result list is allowed for.
 */
#include "app/network/RelayItem.h"

#include "contracts/RelayLoad.h"
#include "localization/NetworkTexts.h"

#include <cmath>

namespace Tarnivex::App {

using Localization::NetworkTexts;
using Transport::RelayCheckOutcome;

RelayCheckItem::RelayCheckItem(const Transport::RelayCheck& check, QObject* parent)
    : QObject(parent), check_(check)
{
}

QString RelayCheckItem::Icon() const
{
    return check_.Succeeded ? QStringLiteral("valide") : QStringLiteral("fermer");
}

QString RelayCheckItem::ElapsedLabel() const
{
    // Elapsed counts 10,000 units to the millisecond. llround takes halves away from zero: 125,000
    // units are 12.5 and show as "13 ms", while 4,999 show as "0 ms".
    const double milliseconds = static_cast<double>(check_.Elapsed.count()) / 10'000.0;
    return QString::number(std::llround(milliseconds)) + QStringLiteral(" ms");
}

QString RelayCheckItem::Describe(const Transport::RelayCheck& check)
{
    // A kind other than "STUN" gets the TURN wording. Outcomes from UnexpectedResponse down have a
    // single text each, whatever the kind.
    const bool stun = check.Kind == u"STUN";
    const QString detail = check.Detail.value_or(QString());
    switch (check.Outcome) {
    case RelayCheckOutcome::Reachable:
        return stun ? NetworkTexts::StunReachable(check.Address.value_or(QString()))
                    : NetworkTexts::TurnReachable(detail);
    case RelayCheckOutcome::NoResponse:
        return stun ? NetworkTexts::StunNoResponse() : NetworkTexts::TurnNoResponse();
    case RelayCheckOutcome::Unreachable:
        return stun ? NetworkTexts::StunUnreachable(detail) : NetworkTexts::TurnUnreachable(detail);
    case RelayCheckOutcome::UnexpectedResponse:
        return NetworkTexts::TurnUnexpectedResponse(detail);
    case RelayCheckOutcome::CredentialsRefused:
        return NetworkTexts::AllocationCredentialsRefused();
    case RelayCheckOutcome::AllocationForbidden:
        return NetworkTexts::AllocationForbidden();
    case RelayCheckOutcome::StaleNonce:
        return NetworkTexts::AllocationStaleNonce();
    case RelayCheckOutcome::QuotaReached:
        return NetworkTexts::AllocationQuotaReached();
    case RelayCheckOutcome::NoFreePort:
        return NetworkTexts::AllocationNoFreePort();
    case RelayCheckOutcome::AllocationNoResponse:
        return NetworkTexts::AllocationNoResponse();
    case RelayCheckOutcome::AllocationRefused:
        return NetworkTexts::AllocationRefused(detail);
    }
    // The switch has no default, so an outcome without a case ends here with the message the probe
    // itself supplied.
    return check.Message;
}

RelayItem::RelayItem(std::optional<Contracts::RelayStatusDto> relay, QList<Transport::RelayCheck> results,
                     QObject* parent)
    : QObject(parent), relay_(std::move(relay)), results_(std::move(results))
{
    // Reads the member, since the parameter has been moved from. Items keep the order of the
    // results, and having the row as parent they are deleted with it.
    for (const auto& check : results_)
        checks_.append(new RelayCheckItem(check, this));
}

QString RelayItem::Host() const
{
    // An empty host in the record counts as none: the first probe's host is next, then a fixed
    // text.
    if (relay_ && !relay_->Host().isEmpty())
        return relay_->Host();
    if (!results_.isEmpty())
        return results_.front().Host;
    return NetworkTexts::RelayFallbackName();
}

bool RelayItem::IsReachable() const
{
    // A STUN answer alone leaves the relay unreachable, as does an empty list.
    return std::any_of(results_.begin(), results_.end(),
                       [](const Transport::RelayCheck& c) { return c.Kind == u"TURN" && c.Succeeded; });
}

QString RelayItem::ServerLabel() const
{
    // Without a record the label is empty, which HasServerState relies on. A record whose online
    // state is unset still gets a label.
    if (!relay_)
        return {};
    if (!relay_->Online())
        return NetworkTexts::RelayNotChecked();
    return *relay_->Online() ? NetworkTexts::RelayOnline() : NetworkTexts::RelayOffline();
}

double RelayItem::LoadBarWidth() const
{
    if (!HasLoadBar())
        return 0;
    // The guard above makes this dereference valid.
    const double fill = Contracts::RelayLoad::Clamp(*relay_->Fill());
    // A fill of 0.2 gives 24, and 0.01 would give 1.2 but is raised to 4 so that a small load
    // stays visible. Exactly 0 draws nothing.
    return fill == 0 ? 0 : std::max(4.0, fill * 120.0);
}

bool RelayItem::IsLoadHigh() const
{
    if (!HasLoadBar())
        return false;
    // Levels 2 and 3 both count as high, the same grouping LoadTip uses.
    const int level = Contracts::RelayLoad::Level(Contracts::RelayLoad::Clamp(*relay_->Fill()));
    return level == 2 || level == 3;
}

std::optional<QString> RelayItem::LoadTip() const
{
    if (!HasLoadBar())
        return std::nullopt;
    const double received = *relay_->Fill();
    // Tested on the value as received, before clamping: 1 or more gets the full tip and never
    // reaches the levels.
    if (received >= 1)
        return NetworkTexts::LoadFullTip();
    switch (Contracts::RelayLoad::Level(Contracts::RelayLoad::Clamp(received))) {
    case 1:
        return NetworkTexts::LoadMediumTip();
    case 2:
    case 3:
        return NetworkTexts::LoadHighTip();
    default:
        return NetworkTexts::LoadLowTip();
    }
}

QVariant RelayItem::LoadTipValue() const
{
    // No tip becomes an invalid QVariant, which QML sees as undefined rather than as an empty
    // string.
    const auto tip = LoadTip();
    return tip ? QVariant(*tip) : QVariant();
}

} // namespace Tarnivex::App
