#pragma once

#include "core/ViewModelBase.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqml.h>

#include <chrono>
#include <memory>
#include <stop_token>

namespace Tarnivex::Contracts {
class TeamDto;
}

namespace Tarnivex::Server {
class ApiClient;
}

namespace Tarnivex::Workspace {

class ObjectListModel;

// The team section: the organisation's technicians with their presence and running support sessions,
// under a one-line summary. Loaded when the section is shown and then every 10 s while it stays shown (the
// home page's model starts and stops the refresh timer); at most one load runs at a time. UI thread only.
class TeamViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page")
    Q_MOC_INCLUDE("workspace/devices/ObjectListModel.h")
    Q_PROPERTY(QString summary READ Summary WRITE SetSummary NOTIFY summaryChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage WRITE SetErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY hasErrorChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* members READ Members CONSTANT FINAL)
public:
    static constexpr std::chrono::seconds RefreshInterval{10};

    explicit TeamViewModel(std::shared_ptr<Server::ApiClient> api, QObject* parent = nullptr);
    ~TeamViewModel() override;

    const QString& Summary() const { return summary_; }
    void SetSummary(const QString& value);
    // Null: no error.
    const QString& ErrorMessage() const { return errorMessage_; }
    void SetErrorMessage(const QString& value);
    bool HasError() const { return !errorMessage_.isNull(); }
    // TeamMemberItem rows, in the server's order.
    ObjectListModel* Members() const { return members_; }
    bool IsLoading() const { return loading_; }

    // Loads the list once; returns at once while a load runs or after Dispose.
    QCoro::Task<void> RefreshAsync();
    // The refresh timer: each tick starts a refresh without waiting for it.
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool IsRefreshTimerActive() const { return timer_.isActive(); }
    void Dispose() override;

Q_SIGNALS:
    void summaryChanged();
    void errorMessageChanged();
    void hasErrorChanged();

private:
    void Fill(const Contracts::TeamDto& team);

    std::shared_ptr<Server::ApiClient> api_;
    QString summary_;
    QString errorMessage_;
    ObjectListModel* members_ = nullptr;
    QTimer timer_;
    std::stop_source stop_;
    bool loading_ = false;
};

} // namespace Tarnivex::Workspace
