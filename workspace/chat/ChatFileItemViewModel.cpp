/*
 * Turns a file transfer into the values a chat row shows: progress, state flags, local path and a
 * status sentence. The constructor fixes direction, time, name and size label once, then runs the
 * same update that later refreshes the row. Each update reads the transfer afresh and passes every
 * value through one setter, which signals real changes only. Order matters within an update,
 * because later values are computed from fields set earlier in it.
 */
#include "ChatFileItemViewModel.h"

#include "DestinationLabels.h"

#include "localization/CurrentLanguage.h"
#include "localization/FileSize.h"
#include "localization/FilesTexts.h"
#include "localization/ReceivedTexts.h"

#include <QDateTime>
#include <QLocale>

namespace Tarnivex::Workspace {

using Localization::FilesTexts;
using Transport::Files::FileTransferState;

// The time shown is when this row is created, in local time, not a time taken from the transfer.
ChatFileItemViewModel::ChatFileItemViewModel(const Transport::Files::FileTransfer& transfer, QObject* parent)
    : ChatItemViewModel(transfer.IsOutgoing(),
                        Localization::CurrentLanguage::FormatLocale().toString(
                            QDateTime::currentDateTime().time(), u"HH:mm"_qs),
                        parent),
      transferId_(transfer.Id()), name_(transfer.Name()),
      sizeLabel_(Localization::FileSize::Format(transfer.Size()))
{
    Update(transfer);
}

// The field is written before the signal goes out, so a directly connected handler reads the new
// value. Fields that Update sets later still hold their old values at that moment.
template <typename T>
void ChatFileItemViewModel::Set(T& field, const T& value, void (ChatFileItemViewModel::*changed)())
{
    // QString's == treats null and empty as equal, yet canOpen_ depends on isNull(), so a change
    // between the two must count as well.
    if constexpr (std::is_same_v<T, QString>) {
        if (field == value && field.isNull() == value.isNull())
            return;
    } else if (field == value) {
        return;
    }
    field = value;
    (this->*changed)();
}

void ChatFileItemViewModel::Update(const Transport::Files::FileTransfer& transfer)
{
    const qint64 size = transfer.Size();
    // An empty file counts as 100 percent, which avoids 0/0. Otherwise 512 of 2048 bytes gives
    // 25.0.
    const double progress = size == 0 ? 100.0 : double(transfer.Transferred()) * 100.0 / double(size);
    Set(progress_, progress, &ChatFileItemViewModel::progressChanged);
    const FileTransferState state = transfer.State();
    Set(isActive_, transfer.IsActive(), &ChatFileItemViewModel::isActiveChanged);
    Set(isCompleted_, state == FileTransferState::Completed, &ChatFileItemViewModel::isCompletedChanged);
    Set(isFailed_,
        state == FileTransferState::Rejected || state == FileTransferState::Canceled ||
            state == FileTransferState::Failed,
        &ChatFileItemViewModel::isFailedChanged);
    const bool outgoing = transfer.IsOutgoing();
    const std::optional<QString> path = transfer.Path();
    // Outgoing files keep a null path, so canOpen_ below stays false for them even once completed.
    Set(localPath_, outgoing || !path ? QString() : *path, &ChatFileItemViewModel::localPathChanged);
    Set(canCancel_, isActive_, &ChatFileItemViewModel::canCancelChanged);
    Set(canOpen_, isCompleted_ && !localPath_.isNull(), &ChatFileItemViewModel::canOpenChanged);

    const QString place = transfer.Folder()
                              ? *transfer.Folder()
                              : DestinationLabels::LabelOf(transfer.Destination().value_or(u"downloads"_qs));
    const std::optional<Localization::CodedText> error = transfer.Error();
    const QString reason = error ? Localization::ReceivedTexts::Render(*error) : QString(u""_qs);
    QString label;
    switch (state) {
    case FileTransferState::Offered:
        label = outgoing ? FilesTexts::SendingTo(place) : FilesTexts::ClientSending();
        break;
    case FileTransferState::Transferring:
        label = outgoing ? FilesTexts::Sending(progress_) : FilesTexts::Receiving(progress_);
        break;
    case FileTransferState::Completed:
        if (!outgoing) {
            label = FilesTexts::SavedTo(path.value_or(u""_qs));
        } else {
            const std::optional<QString> savedAs = transfer.SavedAs();
            // The other name is mentioned only if it differs, such as "a (1).txt" for "a.txt".
            label = !savedAs || *savedAs == name_ ? FilesTexts::SavedAtClient(place)
                                                  : FilesTexts::SavedAtClientAs(place, *savedAs);
        }
        break;
    case FileTransferState::Rejected:
        label = FilesTexts::Refused(reason);
        break;
    case FileTransferState::Canceled:
        label = FilesTexts::Canceled();
        break;
    default:
        label = FilesTexts::Failed(reason);
        break;
    }
    Set(stateLabel_, label, &ChatFileItemViewModel::stateLabelChanged);
}

} // namespace Tarnivex::Workspace
