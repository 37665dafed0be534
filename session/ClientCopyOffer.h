#pragma once

// The customer's latest copy waiting for the technician's click. A click shortly after a new offer, or
// after a preview of an older one, shows the offer first, so that nothing is pasted unseen.

#include "core/TimeSource.h"
#include "session/ClientCopy.h"

#include <QDateTime>

#include <cstdint>
#include <memory>

namespace Tarnivex::Session {

class ClientCopyOffer {
public:
    struct Taken {
        std::shared_ptr<const ClientCopy> Copy;
        bool PreviewNeeded = false;
    };

    explicit ClientCopyOffer(const Core::TimeSource& time = Core::TimeSource::System());

    const std::shared_ptr<const ClientCopy>& Current() const { return current_; }
    std::int64_t Version() const { return version_; }

    // Null is a Core::ArgumentError naming "copy".
    void Offer(std::shared_ptr<const ClientCopy> copy);
    void Previewed();
    Taken Take();
    void Clear();

private:
    const Core::TimeSource& time_;
    std::shared_ptr<const ClientCopy> current_;
    std::int64_t version_ = 0;
    QDateTime offeredAt_;
    bool previewed_ = false;
    std::int64_t previewedVersion_ = 0;
};

} // namespace Tarnivex::Session
