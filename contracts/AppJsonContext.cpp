/*
 * Ties a fixed set of C++ types to their JSON form. One macro catalogue is expanded twice: once to
 * instantiate the read and write templates, once to fill a registry keyed by std::type_index. Code
 * that knows its type calls the templates directly; code that holds only a std::type_info asks
 * TypeInfo or GetTypeInfo for an entry, whose function pointers lead back to the same templates.
 * The registry is built at first use and not changed afterwards, so pointers and references to its
 * entries stay valid until static objects are destroyed.
 */
#include "contracts/AppJsonContext.h"
#include "core/ErrorSink.h"

#include "contracts/AppearanceOptions.h"
#include "contracts/ComputerInfoContracts.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/DeviceAccessContracts.h"
#include "contracts/DeviceContracts.h"
#include "contracts/OptionFiles.h"
#include "contracts/SignInContracts.h"
#include "contracts/StoreFiles.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"
#include "contracts/UpdateManifest.h"
#include "contracts/detail/JsonValues.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace Tarnivex::Contracts {

// Enters a record and also the list of it: TeamMemberDto gives the entries TeamMemberDto and
// ListTeamMemberDto. The list elements are optional, so an element can be empty. X is any macro
// taking a type and a name, which is what lets the catalogue be expanded for different purposes. A
// type with a comma outside parentheses would be split into two macro arguments and cannot be
// entered as it stands.
#define TARNIVEX_RECORD_LIST(X, R) X(R, R) X(List<std::optional<R>>, List##R)
// For records that need no list entry. Looking up a list of such a record finds nothing, so switch
// the entry to TARNIVEX_RECORD_LIST when a list of it has to be read or written.
#define TARNIVEX_RECORD(X, R) X(R, R)

// The catalogue: the value types, the records and the lists that cross the wire. The read-only and the
// growable list of strings are one C++ type.
#define TARNIVEX_CATALOGUE(X)                                                                                \
    X(bool, Boolean)                                                                                         \
    X(std::optional<bool>, NullableBoolean)                                                                  \
    X(double, Double)                                                                                        \
    X(std::optional<double>, NullableDouble)                                                                 \
    X(ThemeFamily, ThemeFamily)                                                                              \
    X(ThemeBrightness, ThemeBrightness)                                                                      \
    X(DateTimeOffset, DateTimeOffset)                                                                        \
    X(std::optional<DateTimeOffset>, NullableDateTimeOffset)                                                 \
    X(QUuid, Guid)                                                                                           \
    X(std::optional<QUuid>, NullableGuid)                                                                    \
    X(int, Int32)                                                                                            \
    X(std::optional<int>, NullableInt32)                                                                     \
    X(qint64, Int64)                                                                                         \
    X(QString, String)                                                                                       \
    X(List<QString>, ListString)                                                                             \
    X(List<QUuid>, ListGuid)                                                                                 \
    TARNIVEX_RECORD(X, AppearanceOptions)                                                                    \
    TARNIVEX_RECORD(X, AudioOptions)                                                                         \
    TARNIVEX_RECORD(X, CameraOptions)                                                                        \
    TARNIVEX_RECORD(X, ScreenOptions)                                                                        \
    TARNIVEX_RECORD(X, ConsoleUpdateManifest)                                                                \
    TARNIVEX_RECORD_LIST(X, ConsoleUpdateDelta)                                                              \
    TARNIVEX_RECORD(X, PinFile)                                                                              \
    TARNIVEX_RECORD(X, HistoryFile)                                                                          \
    TARNIVEX_RECORD(X, SessionFile)                                                                          \
    TARNIVEX_RECORD(X, SealedDirectoryPassword)                                                              \
    TARNIVEX_RECORD(X, LoginRequest)                                                                         \
    TARNIVEX_RECORD(X, SecurityKeyChallenge)                                                                 \
    TARNIVEX_RECORD(X, SecurityKeyAssertion)                                                                 \
    TARNIVEX_RECORD(X, SecurityKeyLoginRequest)                                                              \
    TARNIVEX_RECORD(X, RefreshRequest)                                                                       \
    TARNIVEX_RECORD(X, LogoutRequest)                                                                        \
    TARNIVEX_RECORD(X, EmailLinkRequest)                                                                     \
    TARNIVEX_RECORD(X, EmailCodeRequest)                                                                     \
    TARNIVEX_RECORD(X, TokenResponse)                                                                        \
    TARNIVEX_RECORD(X, AppUserProfile)                                                                       \
    TARNIVEX_RECORD(X, AppLanguageChoice)                                                                    \
    TARNIVEX_RECORD(X, SignInMethodRequest)                                                                  \
    TARNIVEX_RECORD(X, SignInMethodResponse)                                                                 \
    TARNIVEX_RECORD_LIST(X, DirectoryConnectorKey)                                                           \
    TARNIVEX_RECORD_LIST(X, DirectoryPasswordEnvelope)                                                       \
    TARNIVEX_RECORD(X, DirectoryLoginRequest)                                                                \
    TARNIVEX_RECORD(X, TwoFactorSetupRequest)                                                                \
    TARNIVEX_RECORD(X, TwoFactorSetupResponse)                                                               \
    TARNIVEX_RECORD(X, TwoFactorSetupConfirmRequest)                                                         \
    TARNIVEX_RECORD(X, TwoFactorSetupConfirmResponse)                                                        \
    TARNIVEX_RECORD(X, IceServersDto)                                                                        \
    TARNIVEX_RECORD_LIST(X, RelayStatusDto)                                                                  \
    TARNIVEX_RECORD(X, ScreenOfferRequest)                                                                   \
    TARNIVEX_RECORD(X, ScreenAnswerResponse)                                                                 \
    TARNIVEX_RECORD(X, FileLinkOfferRequest)                                                                 \
    TARNIVEX_RECORD(X, FileLinkAnswerResponse)                                                               \
    TARNIVEX_RECORD(X, RecordingStartRequest)                                                                \
    TARNIVEX_RECORD(X, RecordingStartResponse)                                                               \
    TARNIVEX_RECORD(X, RecordingAppendResponse)                                                              \
    TARNIVEX_RECORD(X, RecordingCompleteRequest)                                                             \
    TARNIVEX_RECORD(X, FileTransferReport)                                                                   \
    TARNIVEX_RECORD(X, FileOperationReport)                                                                  \
    TARNIVEX_RECORD_LIST(X, SupportRequestDto)                                                               \
    TARNIVEX_RECORD(X, SupportAgentDto)                                                                      \
    TARNIVEX_RECORD(X, SupportNotesRequest)                                                                  \
    TARNIVEX_RECORD_LIST(X, ChatMessageDto)                                                                  \
    TARNIVEX_RECORD(X, SendChatRequest)                                                                      \
    TARNIVEX_RECORD(X, ChatHistorySyncRequest)                                                               \
    TARNIVEX_RECORD(X, RequestElevationRequest)                                                              \
    TARNIVEX_RECORD(X, ElevationKeyDto)                                                                      \
    TARNIVEX_RECORD(X, SupplyElevationSecretRequest)                                                         \
    TARNIVEX_RECORD(X, RestartComputerResponse)                                                              \
    TARNIVEX_RECORD(X, LockSessionResponse)                                                                  \
    TARNIVEX_RECORD(X, SecureAttentionResponse)                                                              \
    TARNIVEX_RECORD(X, SupportTransferRequest)                                                               \
    TARNIVEX_RECORD(X, SupportTransferOfferDto)                                                              \
    TARNIVEX_RECORD(X, SupportTransferAnswerDto)                                                             \
    TARNIVEX_RECORD(X, SupportTransferAcceptResponse)                                                        \
    TARNIVEX_RECORD(X, TeamDto)                                                                              \
    TARNIVEX_RECORD_LIST(X, TeamMemberDto)                                                                   \
    TARNIVEX_RECORD_LIST(X, DeviceDto)                                                                       \
    TARNIVEX_RECORD(X, RenameDeviceRequest)                                                                  \
    TARNIVEX_RECORD(X, DeviceWakeResponse)                                                                   \
    TARNIVEX_RECORD_LIST(X, DeviceTabDto)                                                                    \
    TARNIVEX_RECORD(X, CreateDeviceTabRequest)                                                               \
    TARNIVEX_RECORD(X, UpdateDeviceTabRequest)                                                               \
    TARNIVEX_RECORD(X, DeviceAccessStateDto)                                                                 \
    TARNIVEX_RECORD_LIST(X, DeviceAccessGroupDto)                                                            \
    TARNIVEX_RECORD_LIST(X, DeviceAccessDeviceDto)                                                           \
    TARNIVEX_RECORD_LIST(X, DeviceAccessAccountDto)                                                          \
    TARNIVEX_RECORD(X, DeviceAccessImpactDto)                                                                \
    TARNIVEX_RECORD(X, SetDeviceAccessModeRequest)                                                           \
    TARNIVEX_RECORD(X, CreateDeviceGroupRequest)                                                             \
    TARNIVEX_RECORD(X, SaveDeviceGroupRequest)                                                               \
    TARNIVEX_RECORD(X, SetDeviceAccessRequest)                                                               \
    TARNIVEX_RECORD(X, SetIntakeGroupRequest)                                                                \
    TARNIVEX_RECORD(X, ComputerInfoDto)                                                                      \
    TARNIVEX_RECORD_LIST(X, DiskInfoDto)                                                                     \
    TARNIVEX_RECORD_LIST(X, NetworkAdapterDto)                                                               \
    TARNIVEX_RECORD_LIST(X, AntivirusDto)

// Shared by reads from text and from a node already parsed. The branch is chosen at compile time,
// so JsonCodec<T> is needed only for records, while value types and lists go through
// Detail::ReadValue.
template <class T>
requires IsCatalogued<T> JsonReadResult<T> AppJsonContext::ReadNode(const JsonNode& node,
                                                                    const JsonReadOptions& options)
{
    if constexpr (IsJsonRecord<T>) {
        // A JSON null in place of a record gives an empty result, not a record with default
        // fields, so callers must test the result before using it.
        if (node.is_null()) {
            return std::nullopt;
        }
        return JsonCodec<T>::Read(node, options);
    } else {
        return Detail::ReadValue<T>(node, options);
    }
}

// Parses the whole text first and then follows the same path as ReadNode, so both treat null and
// the options alike.
template <class T>
requires IsCatalogued<T> JsonReadResult<T> AppJsonContext::Read(QByteArrayView utf8,
                                                                const JsonReadOptions& options)
{
    return ReadNode<T>(ParseJson(utf8), options);
}

// Appends to a writer that the caller owns, so the caller decides what comes before and after the
// value. Write is the same step with a writer of its own.
template <class T>
requires IsCatalogued<T>
void AppJsonContext::WriteTo(JsonWriter& writer, const T& value)
{
    Detail::WriteValue(writer, value);
}

template <class T>
requires IsCatalogued<T> QByteArray AppJsonContext::Write(const T& value)
{
    JsonWriter writer;
    writer.Reserve(256);
    WriteTo(writer, value);
    return writer.ToByteArray();
}

// The template bodies are in this source file, so other source files can link only against the
// types instantiated here. Using a type that is not in the catalogue therefore fails at build
// time, not at run time.
#define TARNIVEX_INSTANTIATE(Type, Name)                                                                     \
    template JsonReadResult<Type> AppJsonContext::Read<Type>(QByteArrayView, const JsonReadOptions&);        \
    template JsonReadResult<Type> AppJsonContext::ReadNode<Type>(const JsonNode&, const JsonReadOptions&);   \
    template QByteArray AppJsonContext::Write<Type>(const Type&);                                            \
    template void AppJsonContext::WriteTo<Type>(JsonWriter&, const Type&);
// Each entry yields four instantiations, and a record with a list yields eight. A type may be
// entered only once, even under another name, because a second explicit instantiation of the same
// template is not allowed.
TARNIVEX_CATALOGUE(TARNIVEX_INSTANTIATE)

namespace {

// Used both for the registry entries and for the exception text of TypeInfo, so the two show a
// type under the same name.
std::string FullName(const std::type_info& type)
{
    return Core::TypeName(type).toStdString();
}

// Gives every type the same signature so that it fits a function pointer in JsonTypeInfo. The
// std::any holds a JsonReadResult<T>, and std::any_cast must name exactly that type; for a record,
// asking for T itself does not match.
template <class T> std::any ReadErased(QByteArrayView utf8, const JsonReadOptions& options)
{
    return AppJsonContext::Read<T>(utf8, options);
}

// The pointer must be non-null and point to a T of the entry this function was taken from, as the
// cast cannot check it. For a record that means the record itself, not the result object that
// ReadErased puts in its std::any.
template <class T> QByteArray WriteErased(const void* value)
{
    return AppJsonContext::Write(*static_cast<const T*>(value));
}

// Reads and writes back in one call, so a caller with only a registry entry never has to handle
// the C++ value or know its type.
template <class T> QByteArray RoundTripErased(QByteArrayView utf8, const JsonReadOptions& options)
{
    const auto value = AppJsonContext::Read<T>(utf8, options);
    if constexpr (IsJsonRecord<T>) {
        // Write takes a record, which cannot express absence, so an empty result is written as the
        // literal null. Input null thus comes back as null.
        return value ? AppJsonContext::Write(*value) : QByteArray("null");
    } else {
        // For value types and lists the read result is itself something Write accepts, so no empty
        // case has to be handled here.
        return AppJsonContext::Write(value);
    }
}

using Registry = std::unordered_map<std::type_index, JsonTypeInfo>;

// A function-local static is initialised once, at the first call, even when several threads arrive
// together. It also keeps the registry usable from the initialisers of other static objects,
// whatever order they run in.
const Registry& Types()
{
    static const Registry registry = [] {
        Registry r;
// #Name turns the catalogue's second argument into the entry's short name: List<QString> is
// entered as ListString, next to the full C++ name from FullName. Taking the addresses of the
// three erased functions instantiates them for the type. The key is the type, not the name.
#define TARNIVEX_REGISTER(Type, Name)                                                                        \
    r.emplace(std::type_index(typeid(Type)),                                                                 \
              JsonTypeInfo{#Name, FullName(typeid(Type)), typeid(Type), &ReadErased<Type>,                   \
                           &WriteErased<Type>, &RoundTripErased<Type>});
        // Reusing the same catalogue keeps the registry and the instantiated templates in step:
        // one new line there extends both.
        TARNIVEX_CATALOGUE(TARNIVEX_REGISTER)
#undef TARNIVEX_REGISTER
        return r;
    }();
    return registry;
}

} // namespace

// Returns the same instance at every call. The type entries are held by Types(), not by this
// object, so it needs no filling before use.
const AppJsonContext& AppJsonContext::Default()
{
    static const AppJsonContext context;
    return context;
}

// The object is static, so the reference can be kept. Reads do not fall back on it here: options
// are a parameter throughout, and the caller has to pass them.
const JsonReadOptions& AppJsonContext::Options()
{
    static const JsonReadOptions options{true};
    return options;
}

// Built with false where Options is built with true, so the two are not interchangeable and one
// input may be read differently with each. Choose by where the JSON comes from.
const JsonReadOptions& AppJsonContext::HubPayloadOptions()
{
    static const JsonReadOptions options{false};
    return options;
}

// Returns null for a type that is not in the catalogue, for callers that can go on without it;
// TypeInfo is the throwing form. The match is on the exact type: int and std::optional<int> are
// separate entries, and std::optional<AudioOptions> has none although AudioOptions does. The
// registry keeps ownership of the entry.
const JsonTypeInfo* AppJsonContext::GetTypeInfo(const std::type_info& type) noexcept
{
    const auto& registry = Types();
    const auto it = registry.find(std::type_index(type));
    return it == registry.end() ? nullptr : &it->second;
}

// For callers that cannot continue without the entry, so the returned reference needs no check.
const JsonTypeInfo& AppJsonContext::TypeInfo(const std::type_info& type)
{
    if (const JsonTypeInfo* info = GetTypeInfo(type)) {
        return *info;
    }
    // The message carries the full type name, which shows what has to be added to
    // TARNIVEX_CATALOGUE.
    throw JsonNotSupportedError("Type " + FullName(type) + " absent d'AppJsonContext : l'y ajouter.");
}

// Counts registry entries, not catalogue lines: a TARNIVEX_RECORD_LIST line adds two, the record
// and its list.
std::size_t AppJsonContext::CatalogueSize() noexcept
{
    return Types().size();
}

// Sorted once and then shared by later calls. The hash map's own order is unspecified and may
// differ between builds, so code that needs a repeatable order should use this list.
const std::vector<const JsonTypeInfo*>& AppJsonContext::Catalogue()
{
    static const std::vector<const JsonTypeInfo*> sorted = [] {
        std::vector<const JsonTypeInfo*> all;
        // The binding must be a reference: &info then points at the entry inside the registry.
        // With a copy, the stored pointers would dangle after each pass of the loop.
        for (const auto& [type, info] : Types()) {
            all.push_back(&info);
        }
        // Sorting moves only the pointers; the entries stay where they are in the registry.
        std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
        return all;
    }();
    return sorted;
}

} // namespace Tarnivex::Contracts
