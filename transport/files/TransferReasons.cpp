/*
 * Builds each reason as a code paired with a French fallback text. Fixed sentences go through
 * Plain; failures that carry a message go through WithMessage, which puts it into the text and
 * also hands it over as an argument. OperationFailedFormat uses neither, as it leaves the
 * placeholder unfilled. Codes differ from one reason to the next, except that OperationFailed and
 * OperationFailedFormat share file_operation_failed.
 */
#include "TransferReasons.h"

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

namespace {

// The text is decoded as UTF-8 because the sentences hold accented letters, which Latin-1 decoding
// would garble; the codes are plain ASCII, so Latin-1 suffices for them.
CodedText Plain(const char* code, const char* text)
{
    return CodedText(QString::fromLatin1(code), QString::fromUtf8(text));
}

// The prefix must end with an opening parenthesis, since the closing one and the full stop are
// added here. With the message "disk error", WriteFailed gives "Écriture impossible (disk error)."
// and an argument list holding "disk error". An empty message leaves empty parentheses.
CodedText WithMessage(const char* code, const char* prefix, const QString& message)
{
    return CodedText(QString::fromLatin1(code), QString::fromUtf8(prefix) + message + QStringLiteral(")."),
                     QStringList{message});
}

} // namespace

CodedText TransferReasons::LinkNotEstablished()
{
    return Plain("file_link_not_established", "La liaison avec l'autre poste n'est pas établie.");
}
CodedText TransferReasons::LinkLost()
{
    return Plain("file_link_lost", "La liaison avec l'autre poste a été perdue.");
}
CodedText TransferReasons::DiskFull()
{
    return Plain("file_disk_full", "Espace disque insuffisant.");
}
CodedText TransferReasons::DestinationMissing()
{
    return Plain("file_destination_missing", "Le dossier de destination n'existe pas.");
}
CodedText TransferReasons::WriteFailed(const QString& message)
{
    return WithMessage("file_write_failed", "Écriture impossible (", message);
}
CodedText TransferReasons::ReadFailed(const QString& message)
{
    return WithMessage("file_read_failed", "Lecture impossible (", message);
}
CodedText TransferReasons::SaveFailed(const QString& message)
{
    return WithMessage("file_save_failed", "Enregistrement impossible (", message);
}
CodedText TransferReasons::Canceled()
{
    return Plain("file_canceled", "Annulé.");
}
CodedText TransferReasons::CanceledByPeer()
{
    return Plain("file_canceled_by_peer", "Annulé par l'autre poste.");
}
CodedText TransferReasons::RejectedByPeer()
{
    return Plain("file_rejected_by_peer", "Refusé par l'autre poste.");
}
CodedText TransferReasons::FailedAtPeer()
{
    return Plain("file_failed_at_peer", "Échec chez l'autre poste.");
}
CodedText TransferReasons::ExchangeInterrupted()
{
    return Plain("file_exchange_interrupted", "Échange interrompu.");
}
CodedText TransferReasons::Incomplete()
{
    return Plain("file_incomplete", "Fichier incomplet.");
}
CodedText TransferReasons::Altered()
{
    return Plain("file_altered", "Fichier altéré pendant l'échange (empreinte différente).");
}
CodedText TransferReasons::TooLarge()
{
    return Plain("file_too_large", "Le fichier reçu dépasse la taille annoncée.");
}
CodedText TransferReasons::TooManyPending()
{
    return Plain("file_too_many_pending", "Trop de fichiers en attente.");
}
CodedText TransferReasons::TooManyTransfers()
{
    return Plain("file_too_many_transfers", "Trop de fichiers pour cette liaison.");
}
CodedText TransferReasons::ReceiveOverflow()
{
    return Plain(
        "file_receive_overflow",
        "Réception interrompue : les données arrivent plus vite qu'elles ne s'écrivent sur le disque.");
}
CodedText TransferReasons::ChangedDuringSend()
{
    return Plain("file_changed_during_send", "Le fichier a changé pendant l'envoi.");
}
// Differs from LinkNotEstablished in both code and text: this one speaks of the client's machine.
CodedText TransferReasons::FoldersLinkNotEstablished()
{
    return Plain("folders_link_not_established", "La liaison avec le poste du client n'est pas établie.");
}
CodedText TransferReasons::FolderUnreadable()
{
    return Plain("folder_unreadable", "Dossier illisible.");
}
CodedText TransferReasons::FoldersNotListed()
{
    return Plain("folders_not_listed", "Ce poste ne liste pas ses dossiers.");
}
CodedText TransferReasons::OperationFailed(const QString& message)
{
    return WithMessage("file_operation_failed", "Opération impossible (", message);
}
CodedText TransferReasons::OperationFailedFormat(const QString& argument)
{
    // For the argument "abc" the text keeps {0} and the list holds "abc", whereas OperationFailed
    // would give "Opération impossible (abc)." Code that shows this text has to fill in the
    // placeholder itself.
    return CodedText(QStringLiteral("file_operation_failed"), QStringLiteral("Opération impossible ({0})."),
                     QStringList{argument});
}
CodedText TransferReasons::FolderUnreadableOnClient()
{
    return Plain("folder_unreadable_on_client", "Dossier illisible sur le poste du client.");
}
CodedText TransferReasons::FileUnreadableOnClient()
{
    return Plain("file_unreadable_on_client", "Fichier illisible sur le poste du client.");
}

} // namespace Tarnivex::Transport::Files
