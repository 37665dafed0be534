#pragma once

#include "localization/CodedText.h"

#include <QString>

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

// The reasons that the transfer engine gives its transfers and answers, with the fallback texts they carry.
struct TransferReasons {
    static CodedText LinkNotEstablished();
    static CodedText LinkLost();
    static CodedText DiskFull();
    static CodedText DestinationMissing();
    static CodedText WriteFailed(const QString& message);
    static CodedText ReadFailed(const QString& message);
    static CodedText SaveFailed(const QString& message);
    static CodedText Canceled();
    static CodedText CanceledByPeer();
    static CodedText RejectedByPeer();
    static CodedText FailedAtPeer();
    static CodedText ExchangeInterrupted();
    static CodedText Incomplete();
    static CodedText Altered();
    static CodedText TooLarge();
    static CodedText TooManyPending();
    static CodedText TooManyTransfers();
    static CodedText ReceiveOverflow();
    static CodedText ChangedDuringSend();
    static CodedText FoldersLinkNotEstablished();
    static CodedText FolderUnreadable();
    static CodedText FoldersNotListed();
    static CodedText OperationFailed(const QString& message);
    // "Opération impossible ({0})." with the argument as the text's own content, for a fetch id in use.
    static CodedText OperationFailedFormat(const QString& argument);
    static CodedText FolderUnreadableOnClient();
    static CodedText FileUnreadableOnClient();
};

} // namespace Tarnivex::Transport::Files
