#pragma once

#include "BoundAction.h"
#include "ComputerInfoAnswer.h"
#include "RestartAnswer.h"
#include "ScreenTransferActions.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace Tarnivex::Session {
class ScreenViewer;
}

namespace Tarnivex::Workspace {

class SupportChat;

// Everything a host needs to show one request's remote screen. The functions act on the panel and the
// item they were built for, with the state those have when a function runs; an absent one is not offered
// (a guest gets no computer action, a Linux computer no Ctrl+Alt+Del, only a device session ends when its
// view closes). The chat compares by identity.
struct ScreenViewRequest {
    QUuid RequestId;
    QString Title;
    // A new, not yet started screen session for the request, each time it is called.
    BoundAction<std::shared_ptr<Session::ScreenViewer>()> CreateViewer;
    SupportChat* Chat = nullptr;
    BoundAction<QCoro::Task<void>()> EndWhenClosed;
    BoundAction<QCoro::Task<RestartAnswer>()> Restart;
    BoundAction<QCoro::Task<QString>()> Lock;
    BoundAction<QCoro::Task<QString>()> SecureAttention;
    QString MachineName;
    BoundAction<QCoro::Task<ComputerInfoAnswer>()> ComputerInfo;
    bool IsLinuxAgent = false;
    bool ClientSoundAtStart = false;
    std::optional<ScreenTransferActions> Transfer;

    bool operator==(const ScreenViewRequest& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
