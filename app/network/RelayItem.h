/*
 * Read-only objects that put a relay and its probe results before QML. A row holds the server's
 * optional record and the probe results, and owns one check item per result. The properties are
 * CONSTANT and there are no setters, so new data needs a new row: a value changed in place would
 * not reach bindings already evaluated.
 */
#pragma once

#include "contracts/ConnectivityContracts.h"
#include "transport/relay/RelayCheck.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::App {

// One probe line of a relay row.
class RelayCheckItem final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the network status page")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(bool succeeded READ Succeeded CONSTANT FINAL)
    Q_PROPERTY(QString icon READ Icon CONSTANT FINAL)
    Q_PROPERTY(QString elapsedLabel READ ElapsedLabel CONSTANT FINAL)
    Q_PROPERTY(QString message READ Message CONSTANT FINAL)
public:
    RelayCheckItem(const Transport::RelayCheck& check, QObject* parent);

    const QString& Title() const { return check_.Kind; }
    bool Succeeded() const { return check_.Succeeded; }
    QString Icon() const;
    QString ElapsedLabel() const;
    // Built from the outcome by Describe; the check's own Message is just its fallback.
    QString Message() const { return Describe(check_); }

    // The page's own text for the check's outcome and kind.
    static QString Describe(const Transport::RelayCheck& check);

private:
    Transport::RelayCheck check_;
};

// One relay row: the server's record of the relay beside what this computer's probes found.
class RelayItem final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the network status page")
    Q_PROPERTY(QString host READ Host CONSTANT FINAL)
    Q_PROPERTY(QList<QObject*> checks READ Checks CONSTANT FINAL)
    Q_PROPERTY(bool isReachable READ IsReachable CONSTANT FINAL)
    Q_PROPERTY(bool isServerOnline READ IsServerOnline CONSTANT FINAL)
    Q_PROPERTY(bool isServerOffline READ IsServerOffline CONSTANT FINAL)
    Q_PROPERTY(QString serverLabel READ ServerLabel CONSTANT FINAL)
    Q_PROPERTY(bool hasServerState READ HasServerState CONSTANT FINAL)
    Q_PROPERTY(bool hasLoadBar READ HasLoadBar CONSTANT FINAL)
    Q_PROPERTY(double loadBarWidth READ LoadBarWidth CONSTANT FINAL)
    Q_PROPERTY(bool isLoadHigh READ IsLoadHigh CONSTANT FINAL)
    Q_PROPERTY(QVariant loadTip READ LoadTipValue CONSTANT FINAL)
public:
    // The relay is nullopt for a row known from probes alone; the results may be empty when
    // nothing could be probed.
    RelayItem(std::optional<Contracts::RelayStatusDto> relay, QList<Transport::RelayCheck> results,
              QObject* parent);

    const std::optional<Contracts::RelayStatusDto>& Relay() const { return relay_; }
    const QList<Transport::RelayCheck>& Results() const { return results_; }

    QString Host() const;
    const QList<QObject*>& Checks() const { return checks_; }
    bool IsReachable() const;
    // An unset online state equals neither true nor false, so this and IsServerOffline can both be
    // false.
    bool IsServerOnline() const { return relay_ && relay_->Online() == true; }
    bool IsServerOffline() const { return relay_ && relay_->Online() == false; }
    QString ServerLabel() const;
    bool HasServerState() const { return !ServerLabel().isEmpty(); }
    // Must hold before Fill is dereferenced; the load methods test it first.
    bool HasLoadBar() const { return relay_ && relay_->Fill().has_value(); }
    double LoadBarWidth() const;
    bool IsLoadHigh() const;
    std::optional<QString> LoadTip() const;

private:
    // QVariant form of LoadTip for the property, as QML does not read std::optional.
    QVariant LoadTipValue() const;

    std::optional<Contracts::RelayStatusDto> relay_;
    QList<Transport::RelayCheck> results_;
    // Children of this row in the order of results_, typed as QObject* to match the checks
    // property.
    QList<QObject*> checks_;
};

} // namespace Tarnivex::App
