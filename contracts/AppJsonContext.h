#pragma once

// The one JSON serialization context of the console: every REST body and answer, hub payload, option
// file and local store file is read and written through it.
//
//   auto user = AppJsonContext::Read<AppUserProfile>(reply);      // std::optional: the literal null gives
//   none QByteArray body = AppJsonContext::Write(LogoutRequest(token)); auto devices =
//   AppJsonContext::Read<List<std::optional<DeviceDto>>>(reply);   // bare arrays: null list for null auto
//   update = AppJsonContext::ReadNode<SupportRequestDto>(argument, AppJsonContext::HubPayloadOptions());
//
// Reads throw JsonError, writes of a NaN or infinite double throw JsonWriteError, and TypeInfo by run-time
// type throws JsonNotSupportedError for a type outside the catalogue. Include the family header of the
// records you use (contracts/SignInContracts.h, contracts/DeviceContracts.h, ...); a type that is not
// catalogued does not compile.

#include "contracts/Json.h"

#include <any>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Tarnivex::Contracts {

// What a top-level read gives: records as std::optional (JSON null gives none); every other type as itself
// (a null list, a null string; JSON null fails for a bool, number, GUID or time).
template <class T> using JsonReadResult = std::conditional_t<IsJsonRecord<T>, std::optional<T>, T>;

// One catalogued type, for callers that know it only at run time.
struct JsonTypeInfo {
    // The context's name of the type: "LoginRequest", "NullableGuid", "ListDeviceDto".
    std::string_view Name;
    // The C++ name, namespace included.
    std::string FullName;
    const std::type_info& Type;
    // Holds a JsonReadResult of the type.
    std::any (*Read)(QByteArrayView utf8, const JsonReadOptions& options);
    // value points at an object of the type.
    QByteArray (*Write)(const void* value);
    // Reads and writes back what was read ("null" for no record).
    QByteArray (*RoundTrip)(QByteArrayView utf8, const JsonReadOptions& options);
};

class AppJsonContext {
public:
    static const AppJsonContext& Default();

    // REST bodies, option and store files: numbers are also read from JSON strings.
    static const JsonReadOptions& Options();
    // Hub payloads: the same, except that a number must be a JSON number.
    static const JsonReadOptions& HubPayloadOptions();

    template <class T>
    requires IsCatalogued<T>
    static JsonReadResult<T> Read(QByteArrayView utf8, const JsonReadOptions& options = Options());

    template <class T>
    requires IsCatalogued<T>
    static JsonReadResult<T> ReadNode(const JsonNode& node, const JsonReadOptions& options = Options());

    template <class T>
    requires IsCatalogued<T>
    static QByteArray Write(const T& value);

    template <class T>
    requires IsCatalogued<T>
    static void WriteTo(JsonWriter& writer, const T& value);

    // Fails with JsonNotSupportedError: "Type <full name> absent d'AppJsonContext : l'y ajouter."
    static const JsonTypeInfo& TypeInfo(const std::type_info& type);
    template <class T> static const JsonTypeInfo& TypeInfo() { return TypeInfo(typeid(T)); }
    // Null for a type outside the catalogue.
    static const JsonTypeInfo* GetTypeInfo(const std::type_info& type) noexcept;
    static std::size_t CatalogueSize() noexcept;
    // Every catalogued type, ordered by name.
    static const std::vector<const JsonTypeInfo*>& Catalogue();

private:
    AppJsonContext() = default;
};

} // namespace Tarnivex::Contracts
