#pragma once

#include "contracts/ConnectivityContracts.h"
#include "core/Event.h"
#include "transport/files/FileTransferEngine.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tarnivex::Files {

// What the commander needs of a support request's chat: its names, its attached transfer engine, whether
// the customer's consent is recorded, whether this technician is another's guest, and the report of a file
// operation. The openers (the chat, the screen view, the home page) keep it current: Attach on the file
// link's Opened (after its files channel is open), Detach on Closed, SetConsent and SetGuest as the chat
// learns them. Main thread only.
class CommanderChat {
public:
    using ReportFunction = std::function<QCoro::Task<void>(Contracts::FileOperationReport)>;

    CommanderChat(QUuid requestId, QString title, ReportFunction report = {});

    const QUuid& RequestId() const { return requestId_; }
    const QString& Title() const { return title_; }
    // Raises TitleChanged when the title changes.
    void SetTitle(QString title);

    const std::shared_ptr<Transport::Files::FileTransferEngine>& Engine() const { return engine_; }
    bool HasConsent() const { return consent_; }
    const std::optional<QString>& Host() const { return host_; }
    // Why files cannot be exchanged now.
    QString FilesUnavailableReason() const;

    void Attach(std::shared_ptr<Transport::Files::FileTransferEngine> engine);
    void Detach(const std::shared_ptr<Transport::Files::FileTransferEngine>& engine);
    void SetConsent(bool consent);
    // The technician whose guest this one is (none when not a guest); a host takes the engine away.
    void SetGuest(std::optional<QString> host);

    QCoro::Task<void> ReportFileOperationAsync(Contracts::FileOperationReport report);

    // Raised by Attach, Detach, and by SetConsent and SetGuest when they change something.
    Core::Event<> FilesChanged;
    Core::Event<> TitleChanged;

private:
    const QUuid requestId_;
    QString title_;
    const ReportFunction report_;
    std::shared_ptr<Transport::Files::FileTransferEngine> engine_;
    bool consent_ = false;
    std::optional<QString> host_;
};

} // namespace Tarnivex::Files
