#pragma once

#include "views/screen/BoundAction.h"
#include "views/screen/ComputerInfoAnswer.h"
#include "views/screen/RestartAnswer.h"
#include "views/screen/ScreenChat.h"
#include "views/screen/ScreenTransferActions.h"

#include "session/ScreenViewer.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tarnivex::Views {

// Everything a host needs to show one request's remote screen; the view is built from it. The functions
// act on the workspace and the request they were built for, with the state those have when a function
// runs; an absent one is not offered (a guest gets no computer action, a Linux computer no Ctrl+Alt+Del,
// only a device session ends when its view closes). The chat compares by identity (may be none).
struct ScreenViewRequest {
    using ViewerFactory = BoundAction<std::shared_ptr<Session::ScreenViewer>()>;
    // An action on the remote computer; the notice it answers (empty: nothing to show).
    using Action = BoundAction<QCoro::Task<QString>()>;
    using EndAction = BoundAction<QCoro::Task<void>()>;
    using RestartAction = BoundAction<QCoro::Task<RestartAnswer>()>;
    using ComputerInfoLoader = BoundAction<QCoro::Task<ComputerInfoAnswer>()>;

    QUuid RequestId;
    QString Title;
    // A new, not yet started screen session for the request, each time it is called.
    ViewerFactory CreateViewer;
    std::shared_ptr<ScreenChat> Chat;
    EndAction EndWhenClosed;
    RestartAction Restart;
    Action Lock;
    Action SecureAttention;
    QString MachineName;
    ComputerInfoLoader ComputerInfo;
    bool IsLinuxAgent = false;
    bool ClientSoundAtStart = false;
    // The hand-over menu's functions; none for a request that cannot be handed over.
    std::optional<ScreenTransferActions> Transfer;

    bool operator==(const ScreenViewRequest& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Views
