#pragma once

#include "IFileSide.h"

#include "contracts/ConnectivityContracts.h"
#include "core/TimeSource.h"
#include "localization/CodedText.h"
#include "transport/files/FileTransferEngine.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Tarnivex::Files {

// The customer's computer, reached through the requests of the support request's transfer engine. Every
// request waits at most AnswerLimit (each page of a listing on its own); the pages of a listing are joined
// into one; every change applied there is reported to the server before the call completes.
class ClientFileSide final : public IFileSide {
public:
    using ReportFunction = std::function<QCoro::Task<void>(Contracts::FileOperationReport)>;

    static constexpr std::chrono::seconds AnswerLimit{20};
    // A walk (what a copy learns of a folder) holds at most this many entries, whatever the peer sends:
    // beyond, "folder_too_large".
    static constexpr qsizetype MaxEntries = 50'000;
    // Browsing is not a copy: a folder of more than MaxEntries is still shown. This only bounds what a peer
    // that never stops sending pages can make this program hold.
    static constexpr qsizetype MaxBrowseEntries = 1'000'000;

    ClientFileSide(ReportFunction report, std::shared_ptr<Transport::Files::FileTransferEngine> engine,
                   Core::TimeSource& time = Core::TimeSource::System());

    static const Localization::CodedText& NotResponding();

    const std::shared_ptr<Transport::Files::FileTransferEngine>& Engine() const { return engine_; }

    QCoro::Task<FolderListing> ListAsync(std::optional<QString> folder, std::stop_token stop = {}) override;
    QCoro::Task<FolderListing> WalkAsync(QString folder, std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                       std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName,
                                                 std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                               std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                 std::stop_token stop = {}) override;

private:
    using PageRequest = std::function<QCoro::Task<FolderListing>(qint64 offset, std::stop_token)>;
    using OperationRequest = std::function<QCoro::Task<FileOperationResult>(std::stop_token)>;
    using ReportBuilder = std::function<Contracts::FileOperationReport(const QString& resultPath)>;

    QCoro::Task<FolderListing> AllPagesAsync(std::optional<QString> path, PageRequest request,
                                             qsizetype limit, std::stop_token stop);
    QCoro::Task<FileOperationResult> AnswerAsync(OperationRequest request, std::stop_token stop);
    QCoro::Task<void> ReportAsync(FileOperationResult result, ReportBuilder build);
    QCoro::Task<FileOperationResult> ChangeAsync(OperationRequest request, ReportBuilder build,
                                                 std::stop_token stop);

    const ReportFunction report_;
    const std::shared_ptr<Transport::Files::FileTransferEngine> engine_;
    Core::TimeSource& time_;
};

} // namespace Tarnivex::Files
