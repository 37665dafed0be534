#pragma once
// The signed manifest "console-update.json" that vouches for the package a release feed offers: its strict
// reader, the two signed texts, and the checks made on it. Pure functions: nothing here touches the
// network or a file.
#include "contracts/UpdateManifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Tarnivex::App {

// A delta package as the feed offers it.
struct OfferedDelta {
    QString Version;
    QString Sha256;
    qint64 Size = 0;
};

class ConsoleUpdate {
public:
    // The manifest, or nothing when the bytes are not one. Never throws.
    static std::optional<Contracts::ConsoleUpdateManifest> TryParse(QByteArrayView document);

    static QString SignedPayload(const QString& version, const QString& sha256, qint64 size);
    static QString DeltasPayload(const QString& version, const QString& sha256,
                                 const QList<Contracts::ConsoleUpdateDelta>& deltas);

    static bool IsWellFormed(const QString& version, const QString& sha256, qint64 size);
    static bool IsWellFormed(const std::optional<Contracts::ConsoleUpdateManifest>& manifest);

    static bool HasValidSignature(const Contracts::ConsoleUpdateManifest& manifest,
                                  const QList<QString>& trustedKeys);
    static bool HasValidDeltas(const Contracts::ConsoleUpdateManifest& manifest,
                               const QList<QString>& trustedKeys);
    static bool CoversDeltas(const Contracts::ConsoleUpdateManifest& manifest,
                             const QList<OfferedDelta>& offered);
    static bool Matches(const Contracts::ConsoleUpdateManifest& manifest, const QString& version,
                        const QString& sha256, qint64 size);
};

} // namespace Tarnivex::App
