// The feed is the update server's: every file name it names becomes part of a local path and of a URL.
#include "UpdateFeed.h"
#include "fuzz/support/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using Kestova::Fuzz::Check;
using namespace Tarnivex::App::Updates;
using Tarnivex::App::AgentUpdate;

namespace {

// The delta flag says which kind is expected: a delta must name the version it builds on, and a
// full release must not.
void CheckAsset(const ReleaseAsset& asset, bool delta)
{
    Check(UpdateFeed::IsPlainFileName(asset.FileName));
    Check(asset.Sha256.size() == 64 && asset.Sha256 == asset.Sha256.toLower());
    Check(asset.Size > 0);
    Check(delta != asset.BaseVersion.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto releases = UpdateFeed::Parse(document);
    if (!releases)
        return 0;
    for (const FeedRelease& release : *releases) {
        CheckAsset(release.Full, false);
        if (release.Delta)
            CheckAsset(*release.Delta, true);
    }
    // Each installed version is tried against the same feed, and finding no update for it is a
    // valid outcome.
    for (const char* installed : {"0.0.1", "1.0.0", "2.0.0"}) {
        const auto chosen = UpdateFeed::Select(*releases, QString::fromLatin1(installed));
        if (!chosen)
            continue;
        CheckAsset(chosen->TargetFullRelease, false);
        QString from = QString::fromLatin1(installed);
        for (const ReleaseAsset& delta : chosen->DeltasToTarget) {
            CheckAsset(delta, true);
            // The deltas must form an unbroken chain: from 1.0.0, a delta to 1.1.0 must be
            // followed by one based on 1.1.0. Parsed versions are compared, not their texts.
            Check(AgentUpdate::TryParse(delta.BaseVersion) == AgentUpdate::TryParse(from));
            from = delta.Version;
        }
        // The chain must end at the full release's version. An empty chain passes, as there is
        // then no path to check.
        Check(chosen->DeltasToTarget.isEmpty() ||
              AgentUpdate::TryParse(from) == AgentUpdate::TryParse(chosen->TargetFullRelease.Version));
    }
    return 0;
}
