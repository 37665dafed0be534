#pragma once

#include "ChatItemViewModel.h"

#include "contracts/SupportContracts.h"

#include <QUuid>

#include <optional>

namespace Tarnivex::Workspace {

// A chat message as its row shows it, fixed at construction.
class ChatTextItemViewModel : public Tarnivex::Workspace::ChatItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat")
    Q_PROPERTY(QString author READ Author CONSTANT FINAL)
    Q_PROPERTY(QString text READ Text CONSTANT FINAL)
public:
    // Ours when the technician side wrote it and no other technician id says otherwise.
    ChatTextItemViewModel(const Contracts::ChatMessageDto& message, const std::optional<QUuid>& technicianId,
                          QObject* parent = nullptr);

    bool IsFile() const override { return false; }
    // Null when the message names no author.
    const QString& Author() const { return author_; }
    const QString& Text() const { return text_; }

    static bool IsOwn(const Contracts::ChatMessageDto& message, const std::optional<QUuid>& technicianId);

private:
    QString author_;
    QString text_;
};

} // namespace Tarnivex::Workspace
