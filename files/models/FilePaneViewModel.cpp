/*
 * Turns the listings of a side into the state a pane view binds to. Going up, refreshing and
 * opening a folder lead to LoadAsync, which awaits the side and then updates folder, rows and
 * message before raising loaded. LoadAsync and SetUnavailable both raise the loads_ counter, so a
 * reply that comes back under an older number is dropped. The setters signal on a real change,
 * which keeps bindings quiet when a load writes the same value again.
 */
#include "FilePaneViewModel.h"
#include "UiTasks.h"

#include "files/sides/SidePaths.h"

#include "core/OwnerGuard.h"
#include "localization/FilesTexts.h"
#include "localization/ReceivedTexts.h"

#include <QScopeGuard>

namespace Tarnivex::Files {

using Localization::FilesTexts;

FilePaneViewModel::FilePaneViewModel(QString title, bool isClient, QObject* parent)
    : QObject(parent), title_(std::move(title)), isClient_(isClient)
{
}

void FilePaneViewModel::SetFolder(std::optional<QString> folder)
{
    if (folder_ == folder) {
        return;
    }
    folder_ = std::move(folder);
    Q_EMIT folderChanged();
    Q_EMIT locationChanged();
}

QString FilePaneViewModel::Location() const
{
    if (folder_) {
        return *folder_;
    }
    return isClient_ ? FilesTexts::ClientLocations() : FilesTexts::MyLocations();
}

void FilePaneViewModel::SetActive(bool active)
{
    if (isActive_ != active) {
        isActive_ = active;
        Q_EMIT isActiveChanged();
    }
}

void FilePaneViewModel::SetBusy(bool busy)
{
    if (isBusy_ != busy) {
        isBusy_ = busy;
        Q_EMIT isBusyChanged();
    }
}

void FilePaneViewModel::SetMessage(std::optional<QString> message)
{
    // An empty text counts as no message: going from none to "" raises messageChanged but not
    // hasMessageChanged, and so does replacing one text by another.
    if (message_ == message) {
        return;
    }
    const bool had = HasMessage();
    message_ = std::move(message);
    Q_EMIT messageChanged();
    if (had != HasMessage()) {
        Q_EMIT hasMessageChanged();
    }
}

void FilePaneViewModel::SetMessageError(bool error)
{
    if (isMessageError_ != error) {
        isMessageError_ = error;
        Q_EMIT isMessageErrorChanged();
    }
}

void FilePaneViewModel::ShowError(const QString& message)
{
    SetMessage(message);
    SetMessageError(true);
}

void FilePaneViewModel::SetUnavailableReason(std::optional<QString> reason)
{
    if (unavailableReason_ == reason) {
        return;
    }
    const bool wasAvailable = IsAvailable();
    unavailableReason_ = std::move(reason);
    Q_EMIT unavailableReasonChanged();
    if (wasAvailable != IsAvailable()) {
        Q_EMIT isAvailableChanged();
    }
}

void FilePaneViewModel::SetUnavailable(QString reason)
{
    side_.reset();
    SetUnavailableReason(std::move(reason));
    rows_.Clear();
    // A listing in flight holds its own reference to the side and still returns; the raised number
    // makes LoadAsync discard it, so it cannot refill the cleared rows.
    ++loads_;
}

QCoro::Task<void> FilePaneViewModel::LoadAsync(std::optional<QString> folder,
                                               std::optional<QString> selectName)
{
    if (!side_) {
        co_return;
    }
    // With two loads numbered 7 and 8, the reply to 7 finds loads_ at 8 and ends without touching
    // the pane, whichever arrives first.
    const quint64 number = ++loads_;
    const Core::OwnerWatch owner(this);
    SetBusy(true);
    SetMessage(std::nullopt);
    SetMessageError(false);
    // This copy keeps the side alive across the await, even if SetUnavailable or SetSide drops the
    // pane's own reference.
    auto side = side_;
    const auto endBusy = qScopeGuard([this, &owner, number] {
        // Gone comes first, since loads_ belongs to the pane and must not be read once that is
        // destroyed. An outdated load leaves the busy flag alone, as a newer one may still be
        // running.
        if (!owner.Gone() && number == loads_) {
            SetBusy(false);
        }
    });
    const FolderListing listing = co_await side->ListAsync(folder);
    if (owner.Gone() || number != loads_) {
        co_return;
    }
    // A failed listing leaves folder, rows and selection as they were, so the user stays where
    // they were with the error shown.
    if (listing.Error) {
        ShowError(Localization::ReceivedTexts::Render(*listing.Error));
        co_return;
    }
    SetFolder(listing.Folder ? listing.Folder : folder);
    // A request without a folder lists the locations, which is when the root paths are replaced.
    // UpAsync relies on them later.
    if (!folder) {
        rootPaths_.clear();
        for (const FolderEntry& entry : listing.Entries) {
            rootPaths_.insert(entry.Path.toCaseFolded());
        }
    }
    // Set before loaded is raised, because that signal is also the notifier of the selectName
    // property.
    selectName_ = std::move(selectName);
    std::vector<std::shared_ptr<const FileRowViewModel>> rows;
    rows.reserve(static_cast<std::size_t>(listing.Entries.size()) + 1);
    if (folder_) {
        rows.push_back(FileRowViewModel::Parent());
    }
    for (const FolderEntry& entry : listing.Entries) {
        rows.push_back(std::make_shared<const FileRowViewModel>(entry));
    }
    rows_.Reset(std::move(rows));
    if (listing.Entries.isEmpty() && folder_) {
        SetMessage(FilesTexts::EmptyFolder());
        SetMessageError(false);
    }
    Q_EMIT loaded();
}

QCoro::Task<void> FilePaneViewModel::UpAsync()
{
    if (!folder_) {
        co_return;
    }
    const QString current = *folder_;
    std::optional<QString> parent;
    // A location has no parent folder to show, so parent stays empty and the locations are listed.
    // With "/data" among them, going up from "/Data" matches too, as both sides are case-folded.
    if (!rootPaths_.contains(current.toCaseFolded())) {
        parent = SidePaths::Parent(current);
    }
    co_await LoadAsync(parent, SidePaths::NameOf(current));
}

QCoro::Task<void> FilePaneViewModel::OpenAsync(std::shared_ptr<const FileRowViewModel> row)
{
    if (!row) {
        co_return;
    }
    if (row->IsParent()) {
        co_await UpAsync();
        co_return;
    }
    if (row->Entry() && !row->Entry()->IsFile) {
        co_await LoadAsync(row->Entry()->Path);
    }
}

void FilePaneViewModel::up()
{
    RunFromUi(UpAsync());
}

void FilePaneViewModel::refresh()
{
    RunFromUi(LoadAsync(folder_));
}

void FilePaneViewModel::open(int row)
{
    // A row out of range gives a null pointer, which OpenAsync ignores; opening a file does
    // nothing either.
    RunFromUi(OpenAsync(rows_.At(row)));
}

} // namespace Tarnivex::Files
