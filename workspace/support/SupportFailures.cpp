/*
 * Turns failed server calls into texts for the technician and sorts out cancellations.
 * DescribeFailure and CancelledBy rethrow a stored exception inside a try block and choose by its
 * type, while RefusalText words a refusal that came as a normal answer. The first two throw an
 * out-of-memory failure on instead of wording it.
 */
#include "SupportFailures.h"

#include "core/OperationCanceledException.h"
#include "server/http/SessionEndedException.h"

#include "localization/AuthTexts.h"
#include "localization/LoginTexts.h"
#include "localization/ReceivedTexts.h"
#include "localization/SessionsTexts.h"

#include <new>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

QString DescribeFailure(const std::exception_ptr& failure)
{
    if (!failure)
        return Localization::AuthTexts::ServerUnavailable();
    try {
        std::rethrow_exception(failure);
    } catch (const Server::AppApiException& e) {
        // A code that matches nothing below leaves this handler and ends in the server-unavailable
        // text at the bottom. So does elevation_refused without a detail.
        const QString code = e.ErrorCode().value_or(QString());
        const QString detail = e.Detail().value_or(QString());
        if (code == u"not_found")
            return SessionsTexts::AlreadyEnded();
        if (code == u"guest_present")
            return SessionsTexts::GuestPresent();
        // The server's own detail wins here; the built-in text fills in when it is empty.
        if (code == u"agent_outdated")
            return detail.isEmpty() ? SessionsTexts::AgentOutdated() : detail;
        if (code == u"transfer_expired")
            return SessionsTexts::TransferOfferGone();
        if (code == u"agent_unavailable")
            return SessionsTexts::AgentUnavailable();
        if (code == u"elevation_refused" && !detail.isEmpty())
            return detail;
        if (code == u"control_not_granted")
            return SessionsTexts::ControlNotGranted();
        if (code == u"transfer_unavailable")
            return SessionsTexts::TransferUnavailable();
        if (code == u"elevation_in_progress")
            return SessionsTexts::ElevationInProgress();
        if (code == u"too_many_active_requests")
            return SessionsTexts::TooManyCodes(5);
    } catch (const Server::SessionEndedException&) {
        return Localization::LoginTexts::SessionEnded();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Whatever else broke the call (no answer, a time-out, a reply that does not parse) reads as the
        // server not being reachable, below.
    }
    return Localization::AuthTexts::ServerUnavailable();
}

QString RefusalText(const std::optional<Localization::CodedText>& reason)
{
    if (!reason)
        return SessionsTexts::UnknownReason();
    // A reason that renders to nothing is treated like a missing one.
    const QString rendered = Localization::ReceivedTexts::Render(*reason);
    return rendered.isEmpty() ? SessionsTexts::UnknownReason() : rendered;
}

bool CancelledBy(const std::exception_ptr& failure, const std::stop_token& stop)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Core::OperationCanceledException&) {
        // The exception type alone does not say who cancelled. Without a stop request on this
        // token the cancellation is foreign and is thrown on.
        if (stop.stop_requested())
            return true;
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return false;
    }
}

} // namespace Tarnivex::Workspace
