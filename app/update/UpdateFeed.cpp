/*
 * Turns the feed document into a list of releases, then picks the newest one and the deltas that
 * lead to it. Parse is all or nothing: one malformed entry refuses the whole feed. Select relies
 * on that, since it dereferences parsed versions without testing them, so its input must come from
 * Parse or meet the same rules.
 */
#include "UpdateFeed.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Tarnivex::App::Updates {
namespace {

using Json = nlohmann::json;

constexpr int kMaxDepth = 64;

bool IsSha256(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

std::optional<QString> Text(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<ReleaseAsset> ReadAsset(const Json& value, const QString& version, bool delta)
{
    if (!value.is_object())
        return std::nullopt;
    const auto file = Text(value, "file");
    const auto sha = Text(value, "sha256");
    const auto size = value.find("size");
    // The size must be a JSON integer: 12 passes, while 12.0 and "12" are refused.
    if (!file || !sha || size == value.end() || !size->is_number_integer())
        return std::nullopt;
    const auto bytes = size->get<qint64>();
    if (bytes <= 0 || !IsSha256(*sha) || !UpdateFeed::IsPlainFileName(*file))
        return std::nullopt;
    // The hash is lower-cased here because downloads later compare it as text with the lower-case
    // output of toHex().
    ReleaseAsset asset{version, *file, sha->toLower(), bytes, {}};
    if (delta) {
        const auto base = Text(value, "baseVersion");
        if (!base || !AgentUpdate::TryParse(*base))
            return std::nullopt;
        asset.BaseVersion = *base;
    }
    return asset;
}

} // namespace

bool UpdateFeed::IsPlainFileName(const QString& name)
{
    // Refusing a leading dot rules out "..", and the character set below has no slash or percent
    // sign, so a name cannot leave its folder or change the URL path.
    if (name.isEmpty() || name.size() > 200 || name.startsWith(u'.'))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'_' || c == u'-';
    });
}

std::optional<QList<FeedRelease>> UpdateFeed::Parse(const QByteArray& document)
{
    bool tooDeep = false;
    const Json::parser_callback_t depthLimit = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            tooDeep = true;
        // Returning false only makes the parser discard values, it does not stop it with an error;
        // the flag is what refuses the document afterwards.
        return !tooDeep;
    };
    Json root;
    try {
        root = Json::parse(document.begin(), document.end(), depthLimit, true, false);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (tooDeep || !root.is_object())
        return std::nullopt;
    const auto id = Text(root, "packageId");
    const auto list = root.find("releases");
    if (!id || *id != QLatin1String(kPackageId) || list == root.end() || !list->is_array())
        return std::nullopt;

    QList<FeedRelease> releases;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            return std::nullopt;
        const auto version = Text(entry, "version");
        const auto full = entry.find("full");
        if (!version || !AgentUpdate::TryParse(*version) || full == entry.end())
            return std::nullopt;
        auto fullAsset = ReadAsset(*full, *version, false);
        if (!fullAsset)
            return std::nullopt;
        FeedRelease release{*fullAsset, std::nullopt};
        const auto delta = entry.find("delta");
        // An absent or null delta means a release with a full package only, but a delta that is
        // present and malformed refuses the feed.
        if (delta != entry.end() && !delta->is_null()) {
            release.Delta = ReadAsset(*delta, *version, true);
            if (!release.Delta)
                return std::nullopt;
        }
        releases.append(release);
    }
    return releases;
}

std::optional<UpdateInfo> UpdateFeed::Select(const QList<FeedRelease>& releases,
                                             const QString& installedVersion)
{
    QList<FeedRelease> newer;
    for (const FeedRelease& release : releases)
        if (AgentUpdate::IsNewer(release.Full.Version, installedVersion))
            newer.append(release);
    if (newer.isEmpty())
        return std::nullopt;
    // The sort is stable, so among equal versions the one listed last in the feed becomes the
    // target.
    std::stable_sort(newer.begin(), newer.end(), [](const FeedRelease& a, const FeedRelease& b) {
        return *AgentUpdate::TryParse(a.Full.Version) < *AgentUpdate::TryParse(b.Full.Version);
    });

    UpdateInfo info{newer.back().Full, {}};
    // Deltas count only as a complete chain: each one starts at the version the previous one produced.
    QString base = installedVersion;
    QList<ReleaseAsset> chain;
    // With 1.0 installed, 1.1 based on 1.0 and 1.2 based on 1.1 give two deltas. If 1.2 were based
    // on 1.0 instead, the chain would break at the second step and be emptied, leaving the full
    // package. Versions are compared parsed, not as text.
    for (const FeedRelease& release : newer) {
        if (!release.Delta ||
            AgentUpdate::TryParse(release.Delta->BaseVersion) != AgentUpdate::TryParse(base)) {
            chain.clear();
            break;
        }
        chain.append(*release.Delta);
        base = release.Full.Version;
    }
    info.DeltasToTarget = chain;
    return info;
}

} // namespace Tarnivex::App::Updates
