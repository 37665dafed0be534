#pragma once
// The release feed of the console's own update layer: "releases.json" at the feed address. Its format is
// described in docs/UPDATES.md. Reading is strict (no comments, no trailing commas, depth 64) and every
// file name is checked to be a plain name, because it becomes part of a local path and of a URL.
#include "AgentUpdate.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Tarnivex::App::Updates {

inline constexpr const char* kPackageId = "Kestova.Console";

// One downloadable package: a full package, or a delta from `BaseVersion` to `Version`.
struct ReleaseAsset {
    QString Version;
    QString FileName;
    QString Sha256; // lower-case hexadecimal
    qint64 Size = 0;
    QString BaseVersion; // deltas only

    bool operator==(const ReleaseAsset&) const = default;
};

struct FeedRelease {
    ReleaseAsset Full;
    std::optional<ReleaseAsset> Delta;
};

// What a check found: the newest full package, and the deltas that lead to it from the installed version
// (empty when no complete chain exists).
struct UpdateInfo {
    ReleaseAsset TargetFullRelease;
    QList<ReleaseAsset> DeltasToTarget;
};

class UpdateFeed {
public:
    // Parses the feed document; nothing on any format error.
    static std::optional<QList<FeedRelease>> Parse(const QByteArray& document);

    // The newest release newer than `installedVersion`, with the delta chain from the installed version.
    static std::optional<UpdateInfo> Select(const QList<FeedRelease>& releases,
                                            const QString& installedVersion);

    static bool IsPlainFileName(const QString& name);
};

} // namespace Tarnivex::App::Updates
