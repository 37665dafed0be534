/*
 * Holds at most one copy and decides at each Take whether to hand it over or to ask for a preview
 * first. Offer gives each copy a new version, Previewed remembers the version seen, and Take
 * compares the two. A refused Take keeps the copy.
 */
#include "session/ClientCopyOffer.h"
#include "core/Errors.h"

namespace Tarnivex::Session {
namespace {

constexpr qint64 FreshOfferMilliseconds = 1000;

} // namespace

ClientCopyOffer::ClientCopyOffer(const Core::TimeSource& time) : time_(time) {}

void ClientCopyOffer::Offer(std::shared_ptr<const ClientCopy> copy)
{
    if (!copy) {
        throw Core::ArgumentError("copy");
    }
    current_ = std::move(copy);
    ++version_;
    offeredAt_ = time_.GetUtcNow();
}

void ClientCopyOffer::Previewed()
{
    if (current_) {
        previewed_ = true;
        previewedVersion_ = version_;
    }
}

ClientCopyOffer::Taken ClientCopyOffer::Take()
{
    if (current_) {
        const bool previewedOther = previewed_ && previewedVersion_ != version_;
        // Without a preview, a take 400 ms after the offer is refused and one at 1000 ms succeeds.
        const bool fresh = !previewed_ && offeredAt_.msecsTo(time_.GetUtcNow()) < FreshOfferMilliseconds;
        if (previewedOther || fresh) {
            return Taken{nullptr, true};
        }
    }
    // With nothing on offer this returns a null copy and no preview request.
    Taken taken{std::move(current_), false};
    Clear();
    return taken;
}

void ClientCopyOffer::Clear()
{
    // The version is kept, so later offers still get new numbers.
    current_.reset();
    previewed_ = false;
    previewedVersion_ = 0;
}

} // namespace Tarnivex::Session
