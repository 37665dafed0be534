/*
 * Offers the server's app API as typed coroutine calls. An operation picks a verb and a path,
 * wraps its arguments in a JSON body where it has any, and starts a request; those without a
 * result run through SendNoResultAsync, SendCoreAsync and ExchangeAsync. ExchangeAsync turns
 * transport failures into ServerUnavailableException, and EnsureSuccess turns error statuses into
 * exceptions, so a caller sees either a result or an exception. AppendRecordingAsync goes to
 * ExchangeAsync directly, because it sends raw bytes and treats one refusal as an answer. The
 * client must be owned by a shared pointer, since running calls hold on to it.
 */
#include "server/http/ApiClient.h"

#include "core/TimeoutException.h"
#include "server/http/ApiResponses.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/HttpRequestException.h"
#include "server/http/ServerUnavailableException.h"

#include "contracts/Routes.h"

#include "localization/ServerTexts.h"

#include <stdexcept>

namespace Tarnivex::Server {

using namespace Contracts;
using Localization::ServerTexts;

namespace {

// Stricter than QString's own number parsing, which also takes signs and surrounding spaces: "800"
// passes, while "+800", " 800" and the empty text do not. It sets no limit on length, so the
// conversion afterwards can still overflow.
bool IsPlainNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

ApiClient::ApiClient(std::shared_ptr<HttpClient> http, std::shared_ptr<TokenManager> tokens,
                     Core::TimeSource& time)
    : http_(std::move(http)), tokens_(std::move(tokens)), time_(time)
{
    // The members are tested, not the parameters, which are empty once they have been moved from.
    if (!http_)
        throw std::invalid_argument("http");
    if (!tokens_)
        throw std::invalid_argument("tokens");
}

// Returns whatever response arrives, without looking at its status; that is left to EnsureSuccess.
// Only the two transport exceptions below are translated. Anything else, such as an exception for
// a cancelled call, reaches the caller unchanged.
QCoro::Task<HttpResponse> ApiClient::ExchangeAsync(HttpRequest request, std::stop_token stop)
{
    // The caller may drop its last reference while the coroutine is suspended. This copy in the
    // coroutine frame keeps the client and its members alive until the call ends.
    auto keepAlive = shared_from_this();
    std::exception_ptr transport;
    bool notResponding = false;
    try {
        HttpResponse response = co_await http_->SendAsync(std::move(request), stop);
        co_return response;
    } catch (const HttpRequestException&) {
        transport = std::current_exception();
    } catch (const Core::TimeoutException&) {
        transport = std::current_exception();
        notResponding = true;
    }
    // A timeout and a failed connection get different texts. The two empty arguments stand where
    // EnsureSuccess passes the retry delay and the status; without a response there is neither.
    // The caught exception is passed along so that the cause is not lost.
    if (notResponding)
        throw ServerUnavailableException(ServerTexts::NotResponding(), std::nullopt, std::nullopt, transport);
    throw ServerUnavailableException(ServerTexts::Unreachable(), std::nullopt, std::nullopt, transport);
}

// The common path for JSON requests. The parameters are taken by value, so they live in the
// coroutine frame and stay valid across the suspension. A response that is returned from here has
// already passed EnsureSuccess.
QCoro::Task<HttpResponse> ApiClient::SendCoreAsync(QByteArray method, QString path, std::stop_token stop,
                                                   std::optional<QByteArray> body)
{
    auto keepAlive = shared_from_this();
    HttpRequest request;
    request.Method = std::move(method);
    request.Url = QUrl(path);
    // A request without a body gets no Content-Type either.
    if (body) {
        request.Headers.Add("Content-Type", "application/json; charset=utf-8");
        request.Content = std::move(body);
    }
    HttpResponse response = co_await ExchangeAsync(std::move(request), stop);
    EnsureSuccess(response);
    co_return response;
}

// Returns normally only for a success status. The order of the tests matters: success first, then
// 426, then the statuses worth trying again later, and what is left becomes an AppApiException
// with the details the server gave.
void ApiClient::EnsureSuccess(const HttpResponse& response)
{
    const int status = response.StatusCode;
    if (response.IsSuccess())
        return;
    // 426 concerns the whole client, not just this request, so the token manager is told first and
    // can raise its signal; the exception then ends the call.
    if (status == 426) {
        tokens_->NotifyClientOutdated();
        throw ClientOutdatedException();
    }
    // The retry delay is read from the response with the help of the time source. Status 429
    // differs from the other transient ones only in its text.
    if (ApiResponses::IsTransient(status))
        throw ServerUnavailableException(status == 429 ? ServerTexts::RateLimited()
                                                       : ServerTexts::TemporarilyUnavailable(),
                                         ApiResponses::GetRetryAfter(response, time_), status);
    throw AppApiException(status, ApiResponses::ReadProblemDetails(response));
}

// Waits for the response and drops it. Failures still come through, because SendCoreAsync throws
// them into this task.
QCoro::Task<void> ApiClient::SendNoResultAsync(QByteArray method, QString path, std::stop_token stop,
                                               std::optional<QByteArray> body)
{
    auto keepAlive = shared_from_this();
    co_await SendCoreAsync(std::move(method), std::move(path), stop, std::move(body));
}

// Not a coroutine itself: it returns the task of SendNoResultAsync, which takes its own hold on
// the client. The body is built before that task starts, so an exception from building it leaves
// this call directly instead of arriving through the task. The other methods that simply return
// SendNoResultAsync work the same way.
QCoro::Task<void> ApiClient::SetLanguageAsync(QString language, std::stop_token stop)
{
    return SendNoResultAsync("PUT", u"/api/app/v1/me/language"_qs, stop,
                             JsonBody(AppLanguageChoice(language)));
}

QCoro::Task<List<std::optional<SupportRequestDto>>> ApiClient::ListSupportRequestsAsync(std::stop_token stop)
{
    return SendAsync<List<std::optional<SupportRequestDto>>>("GET", u"/api/app/v1/support-requests"_qs, stop);
}

QCoro::Task<SupportRequestDto> ApiClient::CreateSupportRequestAsync(std::stop_token stop)
{
    return SendAsync<SupportRequestDto>("POST", u"/api/app/v1/support-requests"_qs, stop);
}

QCoro::Task<void> ApiClient::CancelSupportRequestAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("DELETE", SupportApi::RequestPath(request), stop);
}

QCoro::Task<void> ApiClient::RequestControlAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::ControlRequestPath(request), stop);
}

// A coroutine, unlike its neighbours, because it has to unwrap the list from the response. It
// therefore needs its own hold on the client while it waits.
QCoro::Task<List<QString>> ApiClient::GetIceServersAsync(QUuid request, std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    IceServersDto servers =
        co_await SendAsync<IceServersDto>("GET", SupportApi::IceServersPath(request), stop);
    co_return servers.Urls();
}

QCoro::Task<void> ApiClient::RequestElevationAsync(QUuid request, QString method, QString mode,
                                                   QString purpose, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::ElevationPath(request), stop,
                             JsonBody(RequestElevationRequest(method, mode, purpose)));
}

QCoro::Task<ChatMessageDto> ApiClient::SendChatAsync(QUuid request, QString text, std::stop_token stop)
{
    return SendAsync<ChatMessageDto>("POST", SupportApi::ChatPath(request), stop,
                                     JsonBody(SendChatRequest(text)));
}

// Unwraps the key text from the response and returns it as received; it is neither decoded nor
// checked here.
QCoro::Task<QString> ApiClient::GetElevationKeyAsync(QUuid request, std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    ElevationKeyDto key =
        co_await SendAsync<ElevationKeyDto>("GET", SupportApi::ElevationKeyPath(request), stop);
    co_return key.PublicKey();
}

// The envelope goes into the body as given. No encryption happens here, so the caller has to pass
// text that is already sealed.
QCoro::Task<void> ApiClient::SupplyElevationSecretAsync(QUuid request, QString envelope, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::ElevationSecretPath(request), stop,
                             JsonBody(SupplyElevationSecretRequest(envelope)));
}

QCoro::Task<void> ApiClient::SetSupportNotesAsync(QUuid request, QString notes, std::stop_token stop)
{
    return SendNoResultAsync("PUT", SupportApi::NotesPath(request), stop,
                             JsonBody(SupportNotesRequest(notes)));
}

// The history is taken by value and moved into the request, so a caller that moves its list in
// avoids copying the messages.
QCoro::Task<void> ApiClient::SyncChatHistoryAsync(QUuid request, List<std::optional<ChatMessageDto>> messages,
                                                  std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::ChatSyncPath(request), stop,
                             JsonBody(ChatHistorySyncRequest(std::move(messages))));
}

QCoro::Task<void> ApiClient::OfferTransferAsync(QUuid request, QUuid technician,
                                                List<std::optional<ChatMessageDto>> history,
                                                std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::TransferPath(request), stop,
                             JsonBody(SupportTransferRequest(technician, std::move(history))));
}

// Uses the same path as OfferTransferAsync; only the verb tells withdrawing an offer from making
// one. Declining has a path of its own.
QCoro::Task<void> ApiClient::CancelTransferAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("DELETE", SupportApi::TransferPath(request), stop);
}

QCoro::Task<void> ApiClient::DeclineTransferAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::TransferDeclinePath(request), stop);
}

// Sends the same body type as OfferTransferAsync, so the path alone makes this an invitation and
// not a transfer.
QCoro::Task<void> ApiClient::InviteAsync(QUuid request, QUuid technician,
                                         List<std::optional<ChatMessageDto>> history, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::InvitationPath(request), stop,
                             JsonBody(SupportTransferRequest(technician, std::move(history))));
}

QCoro::Task<void> ApiClient::DeclineInvitationAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::InvitationDeclinePath(request), stop);
}

QCoro::Task<void> ApiClient::RemoveGuestAsync(QUuid request, std::stop_token stop)
{
    return SendNoResultAsync("DELETE", SupportApi::GuestPath(request), stop);
}

QCoro::Task<void> ApiClient::ReportFileTransferAsync(QUuid request, FileTransferReport report,
                                                     std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::FileTransfersPath(request), stop, JsonBody(report));
}

QCoro::Task<void> ApiClient::ReportFileOperationAsync(QUuid request, FileOperationReport report,
                                                      std::stop_token stop)
{
    return SendNoResultAsync("POST", SupportApi::FileOperationsPath(request), stop, JsonBody(report));
}

// Returns the whole response object, where GetIceServersAsync hands out only its list of
// addresses.
QCoro::Task<IceServersDto> ApiClient::GetNetworkCheckAsync(std::stop_token stop)
{
    return SendAsync<IceServersDto>("GET", u"/api/app/v1/network-check"_qs, stop);
}

QCoro::Task<ScreenAnswerResponse> ApiClient::StartScreenAsync(QUuid request, QString offer,
                                                              std::stop_token stop)
{
    return SendAsync<ScreenAnswerResponse>("POST", SupportApi::ScreenPath(request), stop,
                                           JsonBody(ScreenOfferRequest(offer)));
}

QCoro::Task<FileLinkAnswerResponse> ApiClient::StartFileLinkAsync(QUuid request, QString offer,
                                                                  std::stop_token stop)
{
    return SendAsync<FileLinkAnswerResponse>("POST", SupportApi::FileLinkPath(request), stop,
                                             JsonBody(FileLinkOfferRequest(offer)));
}

// The session is addressed below the path that StartScreenAsync posts to. QUuid prints braces by
// default, and they must not end up in the path.
QCoro::Task<void> ApiClient::StopScreenAsync(QUuid request, QUuid screenSession, std::stop_token stop)
{
    return SendNoResultAsync(
        "DELETE", SupportApi::ScreenPath(request) + u"/"_qs + screenSession.toString(QUuid::WithoutBraces),
        stop);
}

// Sends one piece of a recording, to be placed at `offset`. The result says whether the piece was
// taken and gives a size from which to go on. For 500 bytes at offset 1000, {true, 1500} means
// that the next piece starts at 1500, while {false, 800} means that the server holds 800 bytes and
// the caller has to resume there. Other failures are thrown as for any other request.
QCoro::Task<std::pair<bool, qint64>> ApiClient::AppendRecordingAsync(QUuid request, QUuid recording,
                                                                     qint64 offset, QByteArray bytes,
                                                                     std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    // Read before the bytes are moved into the request, because the array is empty afterwards.
    const qint64 length = bytes.size();
    HttpRequest put;
    put.Method = "PUT";
    put.Url = QUrl(RecordingApi::ContentPath(request, recording, offset));
    put.Headers.Add("Content-Type", "application/octet-stream");
    put.Content = std::move(bytes);
    HttpResponse response = co_await ExchangeAsync(std::move(put), stop);
    if (response.IsSuccess()) {
        // An unreadable body fails with the reader's own error.
        const auto appended = AppJsonContext::Read<RecordingAppendResponse>(response.Body);
        // The server's own size wins. The computed end is used only when the body yields no
        // object.
        co_return std::pair{true, appended ? appended->Size() : offset + length};
    }
    try {
        EnsureSuccess(response);
    } catch (const AppApiException& refused) {
        // Only this error code with a purely numeric detail counts as an answer. A mismatch
        // without a usable size gives the caller nowhere to resume, so it stays an error.
        if (refused.ErrorCode() == u"recording_offset_mismatch"_qs && refused.Detail() &&
            IsPlainNumber(*refused.Detail())) {
            bool ok = false;
            const qint64 size = refused.Detail()->toLongLong(&ok);
            // A number too large for 64 bits, such as 9223372036854775808, passes the digit test
            // but fails the conversion, and the refusal is thrown on.
            if (ok)
                co_return std::pair{false, size};
        }
        throw;
    }
    co_return std::pair{true, offset + length};
}

QCoro::Task<void> ApiClient::CompleteRecordingAsync(QUuid request, QUuid recording,
                                                    std::chrono::nanoseconds duration, std::stop_token stop)
{
    // The cast drops the fraction instead of rounding: 1,999,999 nanoseconds are reported as 1
    // millisecond.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return SendNoResultAsync("POST", RecordingApi::CompletePath(request, recording), stop,
                             JsonBody(RecordingCompleteRequest(milliseconds)));
}

QCoro::Task<List<std::optional<DeviceDto>>> ApiClient::ListDevicesAsync(std::stop_token stop)
{
    return SendAsync<List<std::optional<DeviceDto>>>("GET", u"/api/app/v1/devices"_qs, stop);
}

QCoro::Task<void> ApiClient::RequestDeviceUpdateAsync(QUuid device, std::stop_token stop)
{
    return SendNoResultAsync("POST", DevicesApi::UpdatePath(device), stop);
}

// Renaming, and revoking below, use the same device path; PATCH or DELETE decides which one
// happens.
QCoro::Task<void> ApiClient::RenameDeviceAsync(QUuid device, QString name, std::stop_token stop)
{
    return SendNoResultAsync("PATCH", DevicesApi::DevicePath(device), stop,
                             JsonBody(RenameDeviceRequest(name)));
}

QCoro::Task<void> ApiClient::RevokeDeviceAsync(QUuid device, std::stop_token stop)
{
    return SendNoResultAsync("DELETE", DevicesApi::DevicePath(device), stop);
}

QCoro::Task<TeamDto> ApiClient::GetTeamAsync(std::stop_token stop)
{
    return SendAsync<TeamDto>("GET", u"/api/app/v1/team"_qs, stop);
}

QCoro::Task<List<std::optional<DeviceTabDto>>> ApiClient::ListDeviceTabsAsync(std::stop_token stop)
{
    return SendAsync<List<std::optional<DeviceTabDto>>>("GET", u"/api/app/v1/me/device-tabs"_qs, stop);
}

QCoro::Task<DeviceTabDto> ApiClient::CreateDeviceTabAsync(QString name, std::stop_token stop)
{
    return SendAsync<DeviceTabDto>("POST", u"/api/app/v1/me/device-tabs"_qs, stop,
                                   JsonBody(CreateDeviceTabRequest(name)));
}

// Name and position travel in one request, and an absent position is handed on as absent, not
// replaced by a default here.
QCoro::Task<void> ApiClient::UpdateDeviceTabAsync(QUuid tab, QString name, std::optional<int> position,
                                                  std::stop_token stop)
{
    return SendNoResultAsync("PATCH", DeviceTabsApi::TabPath(tab), stop,
                             JsonBody(UpdateDeviceTabRequest(name, position)));
}

QCoro::Task<void> ApiClient::DeleteDeviceTabAsync(QUuid tab, std::stop_token stop)
{
    return SendNoResultAsync("DELETE", DeviceTabsApi::TabPath(tab), stop);
}

// One path names the pair of tab and device. PUT files the device in the tab and DELETE takes it
// out, so `putIn` changes nothing but the verb.
QCoro::Task<void> ApiClient::FileDeviceAsync(QUuid tab, QUuid device, bool putIn, std::stop_token stop)
{
    return SendNoResultAsync(putIn ? "PUT" : "DELETE", DeviceTabsApi::TabDevicePath(tab, device), stop);
}

QCoro::Task<DeviceAccessStateDto> ApiClient::GetDeviceAccessAsync(std::stop_token stop)
{
    return SendAsync<DeviceAccessStateDto>("GET", u"/api/app/v1/device-access"_qs, stop);
}

// `preview` is only a field of the body: the request is the same PUT either way, and it is up to
// the server to tell a trial from a real change. Callers must therefore set the flag with care.
QCoro::Task<DeviceAccessImpactDto> ApiClient::SetDeviceAccessModeAsync(bool restricted, bool preview,
                                                                       std::stop_token stop)
{
    return SendAsync<DeviceAccessImpactDto>("PUT", u"/api/app/v1/device-access/mode"_qs, stop,
                                            JsonBody(SetDeviceAccessModeRequest(restricted, preview)));
}

QCoro::Task<DeviceAccessGroupDto> ApiClient::CreateDeviceGroupAsync(QString name, bool allTechnicians,
                                                                    std::stop_token stop)
{
    return SendAsync<DeviceAccessGroupDto>("POST", u"/api/app/v1/device-access/groups"_qs, stop,
                                           JsonBody(CreateDeviceGroupRequest(name, allTechnicians)));
}

// An absent group is still sent as a request with a body; the call is not skipped.
QCoro::Task<void> ApiClient::SetDeviceIntakeGroupAsync(std::optional<QUuid> group, std::stop_token stop)
{
    return SendNoResultAsync("PUT", u"/api/app/v1/device-access/intake-group"_qs, stop,
                             JsonBody(SetIntakeGroupRequest(group)));
}

} // namespace Tarnivex::Server
