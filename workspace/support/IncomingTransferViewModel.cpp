/*
 * Prepares one colleague's offer for display and runs its countdown. The texts and the deadline
 * are fixed at construction; Tick, called repeatedly from outside, words the time left and tells
 * when it is over. Busy state and error text are set from outside while the offer is being
 * answered, and the setters signal only a real change.
 */
#include "IncomingTransferViewModel.h"

#include "SupportRequestItemViewModel.h"

#include "localization/SessionsTexts.h"

#include <QStringList>

#include <algorithm>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

// The computer and what the colleague would find on it: permanent access, or the customer's user name.
QString DetailOf(const Contracts::SupportTransferOfferDto& offer)
{
    const auto& agent = offer.Agent();
    const QString machine = agent ? agent->MachineName() : QString();
    // A device session counts as permanent even without agent details; the user name is shown only
    // when neither source says permanent.
    const bool permanent = offer.IsDeviceSession() || (agent && agent->IsUnattended());
    const QString chip = permanent ? SessionsTexts::ChipPermanent()
                         : agent   ? agent->WindowsUser()
                                   : QString();
    QStringList parts;
    for (const QString& part : {machine, chip})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(u" · "_qs);
}

} // namespace

// With 30 seconds left and the clock at 5000 ms the deadline becomes 35000 ms. A negative
// remainder counts as 0, so the first Tick already returns false.
IncomingTransferViewModel::IncomingTransferViewModel(const Contracts::SupportTransferOfferDto& offer,
                                                     bool isInvitation, Core::TimeSource& time,
                                                     QObject* parent)
    : QObject(parent), time_(time), requestId_(offer.RequestId()), isInvitation_(isInvitation),
      title_(isInvitation ? SessionsTexts::InvitationIncomingTitle(offer.FromName())
                          : SessionsTexts::TransferIncomingTitle(offer.FromName())),
      hint_(isInvitation ? SessionsTexts::InvitationIncomingHint(offer.FromName())
                         : SessionsTexts::TransferIncomingHint()),
      acceptLabel_(isInvitation ? SessionsTexts::InvitationAccept() : SessionsTexts::TransferAccept()),
      detail_(DetailOf(offer)),
      deadlineMs_(NowMs() + std::int64_t(std::max(offer.ExpiresInSeconds(), 0)) * 1000)
{
}

std::int64_t IncomingTransferViewModel::NowMs() const
{
    // Multiplied before the division, which drops fractions: 2500000 ticks at 1000000 a second
    // give 2500 ms, not 2000.
    return time_.GetTimestamp() * 1000 / time_.TimestampFrequency();
}

void IncomingTransferViewModel::SetIsBusy(bool value)
{
    if (isBusy_ == value)
        return;
    isBusy_ = value;
    Q_EMIT isBusyChanged();
}

void IncomingTransferViewModel::SetErrorText(const QString& value)
{
    // Qt holds null and empty strings equal, but here null alone means no failure, so the null
    // state is compared as well.
    if (errorText_ == value && errorText_.isNull() == value.isNull())
        return;
    const bool had = HasError();
    errorText_ = value;
    Q_EMIT errorTextChanged();
    if (had != HasError())
        Q_EMIT hasErrorChanged();
}

bool IncomingTransferViewModel::Tick()
{
    const std::int64_t remaining = std::max<std::int64_t>(deadlineMs_ - NowMs(), 0);
    const QString label =
        SessionsTexts::TransferIncomingRemaining(SupportRequestItemViewModel::FormatRemaining(remaining));
    if (label != remainingLabel_) {
        remainingLabel_ = label;
        Q_EMIT remainingLabelChanged();
    }
    return remaining > 0;
}

} // namespace Tarnivex::Workspace
