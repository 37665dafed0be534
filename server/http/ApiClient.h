/*
 * Turns typed calls into HTTP requests to the server and turns the answers into contract types or
 * exceptions. A request body is written by JsonBody, SendCoreAsync hands back an answer that has
 * passed EnsureSuccess, and ReadBody parses it; SendAsync joins the last two for a typed result.
 * The operations are coroutines that take their strings, lists and bodies by value, because a
 * reference could dangle once the call is suspended. The client must be held by a std::shared_ptr
 * before a typed call is made.
 */
#pragma once

#include "core/TimeSource.h"
#include "server/auth/TokenManager.h"
#include "server/http/AppApiException.h"
#include "server/http/HttpClient.h"

#include "contracts/AppJsonContext.h"
#include "contracts/ComputerInfoContracts.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/DeviceAccessContracts.h"
#include "contracts/DeviceContracts.h"
#include "contracts/SignInContracts.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace Tarnivex::Server {

// The console's client of the server's REST interface. Every failure is one of ServerUnavailableException,
// ClientOutdatedException, AppApiException, SessionEndedException, or the caller's own
// OperationCanceledException; nothing is retried. Stateless; owned by a std::shared_ptr.
class ApiClient final : public std::enable_shared_from_this<ApiClient> {
public:
    // Takes shared ownership of the first two arguments but only a reference to the time source,
    // so the three have different lifetime rules.
    ApiClient(std::shared_ptr<HttpClient> http, std::shared_ptr<TokenManager> tokens, Core::TimeSource& time);

    // A JSON body written through the serialization context.
    template <class Body> static std::optional<QByteArray> JsonBody(const Body& body)
    {
        // The result has the type of the senders' body parameter, so it can be passed on directly;
        // std::nullopt there means no content, which differs from an empty byte array.
        return Contracts::AppJsonContext::Write(body);
    }

    // The answer once it passed EnsureSuccess; no body sends no content.
    QCoro::Task<HttpResponse> SendCoreAsync(QByteArray method, QString path, std::stop_token stop = {},
                                            std::optional<QByteArray> body = std::nullopt);
    // Throws the error of a non-2xx answer.
    void EnsureSuccess(const HttpResponse& response);

    // The answer's body read as T (never null).
    template <class T>
    QCoro::Task<T> SendAsync(QByteArray method, QString path, std::stop_token stop = {},
                             std::optional<QByteArray> body = std::nullopt)
    {
        // Held in the coroutine frame so that the client outlives the wait even if the caller
        // drops its last pointer. Without an owning std::shared_ptr this throws std::bad_weak_ptr.
        auto keepAlive = shared_from_this();
        // An error status has already thrown inside this call, so ReadBody below sees only
        // successful answers. The stop token is copied, while the other arguments are moved out of
        // the frame and must not be used afterwards.
        HttpResponse response =
            co_await SendCoreAsync(std::move(method), std::move(path), stop, std::move(body));
        co_return ReadBody<T>(response);
    }

    // Needs no client state. It either returns a T or throws AppApiException for a body that
    // cannot be read or holds no value; exceptions of other kinds pass through unchanged.
    template <class T> static T ReadBody(const HttpResponse& response)
    {
        // Declared outside the try block because the result is still needed after it.
        Contracts::JsonReadResult<T> value{};
        try {
            value = Contracts::AppJsonContext::Read<T>(response.Body);
        } catch (const Contracts::JsonError&) {
            // The exception being handled travels along as the cause. std::current_exception must
            // be called inside the handler, since outside it would give a null pointer.
            throw AppApiException::Unreadable(std::current_exception());
        } catch (const std::logic_error&) {
            // Covers std::invalid_argument and std::out_of_range too, so a value rejected that way
            // while reading also counts as an unreadable answer.
            throw AppApiException::Unreadable(std::current_exception());
        }
        // Reading can succeed and still give no value. The exception then carries the answer's own
        // status, for example 200, so a status in AppApiException does not prove that the server
        // reported a failure.
        if (!value)
            throw AppApiException(response.StatusCode, ApiProblem::None());
        // A record arrives in a wrapper and is moved out of it, while other types are returned as
        // they stand. The choice is made at compile time, so the dereference need not compile for
        // the other types.
        if constexpr (Contracts::IsJsonRecord<T>)
            return std::move(*value);
        else
            return value;
    }

    // A Task<void> reports failure only by an exception rethrown on co_await, so dropping the task
    // loses the error.
    QCoro::Task<void> SetLanguageAsync(QString language, std::stop_token stop = {});
    // The elements are optional, so check each one before dereferencing it.
    QCoro::Task<Contracts::List<std::optional<Contracts::SupportRequestDto>>>
    ListSupportRequestsAsync(std::stop_token stop = {});
    QCoro::Task<Contracts::SupportRequestDto> CreateSupportRequestAsync(std::stop_token stop = {});
    QCoro::Task<void> CancelSupportRequestAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> RequestControlAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<Contracts::List<QString>> GetIceServersAsync(QUuid request, std::stop_token stop = {});
    // Three neighbouring QString arguments: a swapped order still compiles.
    QCoro::Task<void> RequestElevationAsync(QUuid request, QString method, QString mode, QString purpose,
                                            std::stop_token stop = {});
    QCoro::Task<Contracts::ChatMessageDto> SendChatAsync(QUuid request, QString text,
                                                         std::stop_token stop = {});
    QCoro::Task<QString> GetElevationKeyAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> SupplyElevationSecretAsync(QUuid request, QString envelope, std::stop_token stop = {});
    QCoro::Task<void> SetSupportNotesAsync(QUuid request, QString notes, std::stop_token stop = {});
    QCoro::Task<void> SyncChatHistoryAsync(QUuid request,
                                           Contracts::List<std::optional<Contracts::ChatMessageDto>> messages,
                                           std::stop_token stop = {});
    // Both ids are QUuid, so the compiler does not notice if request and technician change places.
    QCoro::Task<void> OfferTransferAsync(QUuid request, QUuid technician,
                                         Contracts::List<std::optional<Contracts::ChatMessageDto>> history,
                                         std::stop_token stop = {});
    QCoro::Task<void> CancelTransferAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> DeclineTransferAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> InviteAsync(QUuid request, QUuid technician,
                                  Contracts::List<std::optional<Contracts::ChatMessageDto>> history,
                                  std::stop_token stop = {});
    QCoro::Task<void> DeclineInvitationAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> RemoveGuestAsync(QUuid request, std::stop_token stop = {});
    QCoro::Task<void> ReportFileTransferAsync(QUuid request, Contracts::FileTransferReport report,
                                              std::stop_token stop = {});
    QCoro::Task<void> ReportFileOperationAsync(QUuid request, Contracts::FileOperationReport report,
                                               std::stop_token stop = {});
    QCoro::Task<Contracts::IceServersDto> GetNetworkCheckAsync(std::stop_token stop = {});
    QCoro::Task<Contracts::ScreenAnswerResponse> StartScreenAsync(QUuid request, QString offer,
                                                                  std::stop_token stop = {});
    QCoro::Task<Contracts::FileLinkAnswerResponse> StartFileLinkAsync(QUuid request, QString offer,
                                                                      std::stop_token stop = {});
    QCoro::Task<void> StopScreenAsync(QUuid request, QUuid screenSession, std::stop_token stop = {});
    // (accepted, the next offset): a refused offset gives (false, the server's current size).
    QCoro::Task<std::pair<bool, qint64>> AppendRecordingAsync(QUuid request, QUuid recording, qint64 offset,
                                                              QByteArray bytes, std::stop_token stop = {});
    // Coarser durations convert implicitly: std::chrono::seconds(90) arrives as 90,000,000,000
    // nanoseconds.
    QCoro::Task<void> CompleteRecordingAsync(QUuid request, QUuid recording,
                                             std::chrono::nanoseconds duration, std::stop_token stop = {});
    QCoro::Task<Contracts::List<std::optional<Contracts::DeviceDto>>>
    ListDevicesAsync(std::stop_token stop = {});
    QCoro::Task<void> RequestDeviceUpdateAsync(QUuid device, std::stop_token stop = {});
    QCoro::Task<void> RenameDeviceAsync(QUuid device, QString name, std::stop_token stop = {});
    QCoro::Task<void> RevokeDeviceAsync(QUuid device, std::stop_token stop = {});
    QCoro::Task<Contracts::TeamDto> GetTeamAsync(std::stop_token stop = {});
    QCoro::Task<Contracts::List<std::optional<Contracts::DeviceTabDto>>>
    ListDeviceTabsAsync(std::stop_token stop = {});
    QCoro::Task<Contracts::DeviceTabDto> CreateDeviceTabAsync(QString name, std::stop_token stop = {});
    // An absent position is distinct from position 0.
    QCoro::Task<void> UpdateDeviceTabAsync(QUuid tab, QString name, std::optional<int> position,
                                           std::stop_token stop = {});
    QCoro::Task<void> DeleteDeviceTabAsync(QUuid tab, std::stop_token stop = {});
    QCoro::Task<void> FileDeviceAsync(QUuid tab, QUuid device, bool putIn, std::stop_token stop = {});
    QCoro::Task<Contracts::DeviceAccessStateDto> GetDeviceAccessAsync(std::stop_token stop = {});
    // Two neighbouring bools: keep restricted before preview, as swapping them compiles silently.
    QCoro::Task<Contracts::DeviceAccessImpactDto> SetDeviceAccessModeAsync(bool restricted, bool preview,
                                                                           std::stop_token stop = {});
    QCoro::Task<Contracts::DeviceAccessGroupDto> CreateDeviceGroupAsync(QString name, bool allTechnicians,
                                                                        std::stop_token stop = {});
    // std::nullopt can be told apart from a null QUuid, so pass the former for no group.
    QCoro::Task<void> SetDeviceIntakeGroupAsync(std::optional<QUuid> group, std::stop_token stop = {});

private:
    // Sends and disposes the answer: the operations without a result.
    QCoro::Task<void> SendNoResultAsync(QByteArray method, QString path, std::stop_token stop,
                                        std::optional<QByteArray> body = std::nullopt);
    // Owns its request for the whole exchange. The stop token has no default here, so a caller
    // inside the class cannot forget to pass one on.
    QCoro::Task<HttpResponse> ExchangeAsync(HttpRequest request, std::stop_token stop);

    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<TokenManager> tokens_;
    // Not owned: the time source must outlive the client, including calls that keep the client
    // alive by themselves.
    Core::TimeSource& time_;
};

} // namespace Tarnivex::Server
