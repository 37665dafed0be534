#pragma once

#include "localization/CodedText.h"

#include <QString>

namespace Tarnivex::Transport::Files {

// The reasons that the transfer engine gives its transfers and answers, with the fallback texts they carry.
struct TransferReasons {
    static Localization::CodedText LinkNotEstablished();
    static Localization::CodedText LinkLost();
    static Localization::CodedText DiskFull();
    static Localization::CodedText DestinationMissing();
    static Localization::CodedText WriteFailed(const QString& message);
    static Localization::CodedText ReadFailed(const QString& message);
    static Localization::CodedText SaveFailed(const QString& message);
    static Localization::CodedText Canceled();
    static Localization::CodedText CanceledByPeer();
    static Localization::CodedText RejectedByPeer();
    static Localization::CodedText FailedAtPeer();
    static Localization::CodedText ExchangeInterrupted();
    static Localization::CodedText Incomplete();
    static Localization::CodedText Altered();
    static Localization::CodedText TooLarge();
    static Localization::CodedText TooManyPending();
    static Localization::CodedText TooManyTransfers();
    static Localization::CodedText ReceiveOverflow();
    static Localization::CodedText ChangedDuringSend();
    static Localization::CodedText FoldersLinkNotEstablished();
    static Localization::CodedText FolderUnreadable();
    static Localization::CodedText FoldersNotListed();
    static Localization::CodedText OperationFailed(const QString& message);
    // "Opération impossible ({0})." with the argument as the text's own content, for a fetch id in use.
    static Localization::CodedText OperationFailedFormat(const QString& argument);
    static Localization::CodedText FolderUnreadableOnClient();
    static Localization::CodedText FileUnreadableOnClient();
};

} // namespace Tarnivex::Transport::Files
