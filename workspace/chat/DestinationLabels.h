#pragma once

#include <QString>

namespace Tarnivex::Workspace {

// The name a technician reads for a file destination key of the customer's computer.
class DestinationLabels {
public:
    DestinationLabels() = delete;

    // "desktop", "downloads", "documents" and "clipboard" by name (exact); any other key an unknown folder.
    static QString LabelOf(const QString& key);
};

} // namespace Tarnivex::Workspace
