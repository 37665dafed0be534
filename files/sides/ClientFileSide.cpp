/*
 * Turns file requests to the customer's computer into calls on the transfer engine, each under a
 * time limit. Listings and walks go through one paging loop that gathers the peer's pages. Changes
 * go through one path that first waits for the answer, then builds a report from the path in it. A
 * timeout becomes a failed result, while a stop by the caller passes through as an exception.
 */
#include "ClientFileSide.h"

#include "files/sides/LocalFileSide.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/TimeoutException.h"
#include "core/Trace.h"
#include "core/WithTimeout.h"

#include <new>

namespace Tarnivex::Files {

using Contracts::FileOperationReport;

ClientFileSide::ClientFileSide(ReportFunction report,
                               std::shared_ptr<Transport::Files::FileTransferEngine> engine,
                               Core::TimeSource& time)
    : report_(std::move(report)), engine_(std::move(engine)), time_(time)
{
    // The engine is required, whereas an empty report function is accepted and means that no
    // change is reported.
    if (!engine_) {
        throw Core::ArgumentError("engine");
    }
}

const Localization::CodedText& ClientFileSide::NotResponding()
{
    static const Localization::CodedText reason(QStringLiteral("client_not_responding"),
                                                QStringLiteral("Le poste du client ne répond pas."));
    return reason;
}

namespace {

// "folder_too_large" with the bound of browsing as its argument.
Localization::CodedText TooLargeToShow()
{
    // Reuses the code and text of the walk's failure, so only the number shown differs.
    const Localization::CodedText walk = LocalFileSide::TooLarge();
    return Localization::CodedText(walk.Code(), walk.Text(),
                                   QStringList{QString::number(ClientFileSide::MaxBrowseEntries)});
}

} // namespace

// Asks for pages from offset 0 onwards and joins them. A failure drops the entries gathered so far
// instead of returning a partial listing.
QCoro::Task<FolderListing> ClientFileSide::AllPagesAsync(std::optional<QString> path, PageRequest request,
                                                         qsizetype limit, std::stop_token stop)
{
    QList<FolderEntry> entries;
    std::optional<QString> folder = path;
    qint64 offset = 0;
    for (;;) {
        FolderListing page;
        try {
            // The limit starts afresh here: three pages of 15 seconds each pass, though together
            // they take 45.
            page = co_await Core::WithTimeout(
                time_, AnswerLimit, stop,
                [&request, offset](std::stop_token inner) { return request(offset, inner); });
        } catch (const Core::TimeoutException&) {
            co_return FolderListing{path, {}, NotResponding(), std::nullopt};
        }
        if (page.Error) {
            co_return page;
        }
        // The peer's own name for the folder, when given, replaces the requested path in the final
        // listing; timeouts and oversized listings keep the requested one.
        if (page.Folder) {
            folder = page.Folder;
        }
        entries.append(page.Entries);
        // Checked after each page, so the bound is passed by one page at most: with 49,900 entries
        // held, a page of 200 makes 50,100 and ends a walk.
        if (entries.size() > limit) {
            co_return FolderListing{
                path, {}, limit == MaxEntries ? LocalFileSide::TooLarge() : TooLargeToShow(), std::nullopt};
        }
        // A peer that repeats an offset, or sends an empty page, ends the listing instead of looping.
        if (page.Next && *page.Next > offset && !page.Entries.isEmpty()) {
            // With 500 entries at offset 0 and a next offset of 500, the loop asks again at 500;
            // if that page names 500 once more, it is the last.
            offset = *page.Next;
            continue;
        }
        co_return FolderListing{folder, entries, std::nullopt, std::nullopt};
    }
}

QCoro::Task<FileOperationResult> ClientFileSide::AnswerAsync(OperationRequest request, std::stop_token stop)
{
    try {
        co_return co_await Core::WithTimeout(time_, AnswerLimit, stop,
                                             [&request](std::stop_token inner) { return request(inner); });
    } catch (const Core::TimeoutException&) {
        co_return FileOperationResult::Failed(NotResponding());
    }
}

QCoro::Task<void> ClientFileSide::ReportAsync(FileOperationResult result, ReportBuilder build)
{
    // Only an applied change with a known path is reported; a timeout carries an error and stops
    // here.
    if (result.Error || !result.Path || !report_) {
        co_return;
    }
    try {
        co_await report_(build(*result.Path));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // The change is already made on the customer's computer, so a failed report is only traced
        // and the caller still gets the success.
        Core::Trace(QStringLiteral("Opération sur les fichiers non déclarée : ") +
                    Core::MessageOf(std::current_exception()));
    }
}

// The stop reaches the request alone: once the change is answered, its report runs without it.
QCoro::Task<FileOperationResult> ClientFileSide::ChangeAsync(OperationRequest request, ReportBuilder build,
                                                             std::stop_token stop)
{
    FileOperationResult result = co_await AnswerAsync(std::move(request), stop);
    co_await ReportAsync(result, std::move(build));
    co_return result;
}

QCoro::Task<FolderListing> ClientFileSide::ListAsync(std::optional<QString> folder, std::stop_token stop)
{
    // The lambda holds its own share of the engine, which keeps it alive while a page is
    // requested.
    auto engine = engine_;
    co_return co_await AllPagesAsync(
        folder,
        [engine, folder](qint64 offset, std::stop_token inner) {
            return engine->BrowseAsync(folder, offset, inner);
        },
        MaxBrowseEntries, stop);
}

QCoro::Task<FolderListing> ClientFileSide::WalkAsync(QString folder, std::stop_token stop)
{
    if (folder.isEmpty()) {
        throw Core::ArgumentError("folder");
    }
    auto engine = engine_;
    co_return co_await AllPagesAsync(
        folder,
        [engine, folder](qint64 offset, std::stop_token inner) {
            return engine->WalkAsync(folder, offset, inner);
        },
        MaxEntries, stop);
}

QCoro::Task<FileOperationResult> ClientFileSide::CreateFolderAsync(QString parent, QString name,
                                                                   std::stop_token stop)
{
    auto engine = engine_;
    co_return co_await ChangeAsync(
        [engine, parent, name](std::stop_token inner) {
            return engine->CreateFolderAsync(parent, name, inner);
        },
        [](const QString& path) { return FileOperationReport(QStringLiteral("create_folder"), path); }, stop);
}

QCoro::Task<FileOperationResult> ClientFileSide::RenameAsync(QString path, QString newName,
                                                             std::stop_token stop)
{
    auto engine = engine_;
    // The report takes the new path from the answer instead of building it from the new name.
    co_return co_await ChangeAsync(
        [engine, path, newName](std::stop_token inner) { return engine->RenameAsync(path, newName, inner); },
        [path](const QString& target) { return FileOperationReport(QStringLiteral("rename"), path, target); },
        stop);
}

QCoro::Task<FileOperationResult> ClientFileSide::MoveAsync(QString path, QString targetFolder,
                                                           std::stop_token stop)
{
    auto engine = engine_;
    co_return co_await ChangeAsync(
        [engine, path, targetFolder](std::stop_token inner) {
            return engine->MoveAsync(path, targetFolder, inner);
        },
        [path](const QString& target) { return FileOperationReport(QStringLiteral("move"), path, target); },
        stop);
}

QCoro::Task<FileOperationResult> ClientFileSide::DeleteAsync(QString path, bool permanent,
                                                             std::stop_token stop)
{
    auto engine = engine_;
    co_return co_await ChangeAsync(
        [engine, path, permanent](std::stop_token inner) {
            return engine->DeleteAsync(path, permanent, inner);
        },
        [path, permanent](const QString&) {
            // The answered path is ignored here: the report names the entry that was asked to go.
            return FileOperationReport(permanent ? QStringLiteral("delete") : QStringLiteral("trash"), path);
        },
        stop);
}

} // namespace Tarnivex::Files
