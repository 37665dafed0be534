#pragma once

#include <QString>
#include <QUuid>

namespace Tarnivex::Workspace {

// The answer to the technician's own hand-over or invitation, for the open screen view of that request.
struct TransferNotice {
    QUuid RequestId;
    QString Text;

    bool operator==(const TransferNotice& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
