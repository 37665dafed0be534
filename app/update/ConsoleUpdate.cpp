/*
 * Reads the update manifest and answers whether its signatures hold and whether it describes an
 * offered package. TryParse turns JSON into a manifest without judging its values.
 * HasValidSignature and HasValidDeltas check form and range first, then rebuild the signed text
 * and verify it. Matches and CoversDeltas compare the manifest with the offer and look at no
 * signature, so they mean something only after the other two have passed.
 */
#include "ConsoleUpdate.h"

#include "AgentUpdate.h"
#include "ReleaseSignature.h"

#include <QStringList>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace Tarnivex::App {
namespace {

using Contracts::ConsoleUpdateDelta;
using Contracts::ConsoleUpdateManifest;
using Contracts::JsonNode;

constexpr qint64 kMaximumSize = 4294967295LL;

// The value of the last member called exactly `name`: names match case included, later ones win.
const JsonNode* Member(const JsonNode& object, const char* name)
{
    const JsonNode* found = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == name)
            found = &it.value();
    return found;
}

// Thrown by Size and caught in TryParse, where it discards the whole manifest, even when the bad
// size stands in a single delta.
struct ReadFailure {};

// A missing member and one that is not a string look the same to the caller.
std::optional<QString> Text(const JsonNode& object, const char* name)
{
    const JsonNode* value = Member(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A present size that is not a whole JSON number that fits 64 bits fails the whole reading.
std::optional<qint64> Size(const JsonNode& object)
{
    const JsonNode* value = Member(object, "size");
    if (!value)
        return std::nullopt;
    // The JSON library counts unsigned numbers as integers too, so they are tested first;
    // otherwise a value above the signed range would be converted wrongly. 5 passes, -5 passes
    // here and fails later in IsWellFormed, while 5.0 and "5" throw.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw ReadFailure{};
        return qint64(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    throw ReadFailure{};
}

// The listed deltas, or nothing when one entry is malformed.
std::optional<QList<ConsoleUpdateDelta>> ReadDeltas(const JsonNode& array)
{
    QList<ConsoleUpdateDelta> deltas;
    for (const JsonNode& entry : array) {
        if (!entry.is_object())
            return std::nullopt;
        const auto version = Text(entry, "version");
        const auto sha = Text(entry, "sha256");
        const auto size = Size(entry);
        if (!version || !sha || !size)
            return std::nullopt;
        deltas.append(ConsoleUpdateDelta(*version, *sha, *size));
    }
    return deltas;
}

bool IsHex64(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<ConsoleUpdateManifest> ConsoleUpdate::TryParse(QByteArrayView document)
{
    try {
        const JsonNode root = Contracts::ParseFirstJsonValue(document);
        if (!root.is_object())
            return std::nullopt;
        const auto version = Text(root, "version");
        const auto sha = Text(root, "sha256");
        const auto signature = Text(root, "signature");
        const auto size = Size(root);
        if (!version || !sha || !signature || !size)
            return std::nullopt;

        const JsonNode* deltas = Member(root, "deltas");
        const auto deltasSignature = Text(root, "deltasSignature");
        // Deltas are optional. If the list or its signature is absent or unreadable, the manifest
        // is returned without them and can still vouch for the full package.
        if (deltas && deltas->is_array() && deltasSignature) {
            if (const auto list = ReadDeltas(*deltas)) {
                // The manifest's list type allows empty entries, which is why the checks below
                // test each entry before using it.
                std::vector<std::optional<ConsoleUpdateDelta>> items(list->begin(), list->end());
                return ConsoleUpdateManifest(*version, *sha, *size, *signature,
                                             Contracts::MakeList(std::move(items)), *deltasSignature);
            }
        }
        return ConsoleUpdateManifest(*version, *sha, *size, *signature);
    } catch (...) {
        return std::nullopt;
    }
}

// The signer must produce exactly this text: four lines, no line break at the end, the hash in
// lower case and the version as written. All three values are filled in by one call, so a percent
// sign in one is not taken for a placeholder.
QString ConsoleUpdate::SignedPayload(const QString& version, const QString& sha256, qint64 size)
{
    return QStringLiteral("Kestova.Console\n%1\n%2\n%3")
        .arg(version, sha256.toLower(), QString::number(size));
}

QString ConsoleUpdate::DeltasPayload(const QString& version, const QString& sha256,
                                     const QList<ConsoleUpdateDelta>& deltas)
{
    QList<ConsoleUpdateDelta> sorted = deltas;
    const ReleaseVersion none{0, 0, -1, -1};
    // Sorting by version number makes the text independent of the order in the manifest: 1.9.0
    // comes before 1.10.0, which plain text order would reverse. Equal versions, such as 1.2.0-a
    // and 1.2.0-b, keep their listed order, so there the order does count.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const ConsoleUpdateDelta& a, const ConsoleUpdateDelta& b) {
                         return AgentUpdate::TryParse(a.Version()).value_or(none) <
                                AgentUpdate::TryParse(b.Version()).value_or(none);
                     });
    // The version and hash of the full package come first, which binds the list to one release; it
    // does not verify under another.
    QStringList lines{QStringLiteral("Kestova.Console.Deltas"), version, sha256.toLower()};
    for (const ConsoleUpdateDelta& delta : sorted)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(delta.Version(), delta.Sha256().toLower(), QString::number(delta.Size()));
    return lines.join(u'\n');
}

bool ConsoleUpdate::IsWellFormed(const QString& version, const QString& sha256, qint64 size)
{
    // The version test admits no line break, so a value cannot spill into another line of the
    // signed text. Sizes run from 1 to 4294967295, which is 2 to the power of 32 minus 1.
    return AgentUpdate::TryParse(version).has_value() && IsHex64(sha256) && size >= 1 && size <= kMaximumSize;
}

bool ConsoleUpdate::IsWellFormed(const std::optional<ConsoleUpdateManifest>& manifest)
{
    return manifest && IsWellFormed(manifest->Version(), manifest->Sha256(), manifest->Size()) &&
           !manifest->Signature().isEmpty();
}

bool ConsoleUpdate::HasValidSignature(const ConsoleUpdateManifest& manifest,
                                      const QList<QString>& trustedKeys)
{
    // The form is checked before the signature, so a malformed manifest never reaches Verify.
    return IsWellFormed(std::optional(manifest)) &&
           ReleaseSignature::Verify(SignedPayload(manifest.Version(), manifest.Sha256(), manifest.Size()),
                                    manifest.Signature(), trustedKeys);
}

bool ConsoleUpdate::HasValidDeltas(const ConsoleUpdateManifest& manifest, const QList<QString>& trustedKeys)
{
    const auto& listed = manifest.Deltas();
    // A list of more than eight entries is refused as a whole, not shortened.
    if (!listed || listed->empty() || listed->size() > 8)
        return false;
    QList<ConsoleUpdateDelta> deltas;
    for (const auto& delta : *listed) {
        // One empty or malformed entry makes the whole list invalid, because the signature covers
        // all entries together.
        if (!delta || !IsWellFormed(delta->Version(), delta->Sha256(), delta->Size()))
            return false;
        deltas.append(*delta);
    }
    if (manifest.DeltasSignature().isEmpty())
        return false;
    return ReleaseSignature::Verify(DeltasPayload(manifest.Version(), manifest.Sha256(), deltas),
                                    manifest.DeltasSignature(), trustedKeys);
}

bool ConsoleUpdate::CoversDeltas(const ConsoleUpdateManifest& manifest, const QList<OfferedDelta>& offered)
{
    const auto& listed = manifest.Deltas();
    if (offered.isEmpty() || !listed)
        return false;
    // Every offered delta needs an entry with the same version, hash and size; listed entries that
    // were not offered do no harm. An empty offer gives false, so callers handle that case
    // beforehand.
    return std::all_of(offered.begin(), offered.end(), [&](const OfferedDelta& want) {
        return std::any_of(listed->begin(), listed->end(),
                           [&](const std::optional<ConsoleUpdateDelta>& have) {
                               return have && SameText(have->Version(), want.Version) &&
                                      SameText(have->Sha256(), want.Sha256) && have->Size() == want.Size;
                           });
    });
}

bool ConsoleUpdate::Matches(const ConsoleUpdateManifest& manifest, const QString& version,
                            const QString& sha256, qint64 size)
{
    // Versions are compared as text, ignoring case, not as numbers: 1.4 does not match 1.4.0, and
    // 1.4.2-beta.1 does not match 1.4.2, though AgentUpdate reads that last pair as equal.
    return SameText(manifest.Version(), version) && SameText(manifest.Sha256(), sha256) &&
           manifest.Size() == size;
}

} // namespace Tarnivex::App
