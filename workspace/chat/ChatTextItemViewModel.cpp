#include "ChatTextItemViewModel.h"

#include "localization/CurrentLanguage.h"
#include "localization/SessionsTexts.h"

#include <QLocale>

namespace Tarnivex::Workspace {

namespace {

QString AuthorOf(const Contracts::ChatMessageDto& message)
{
    if (message.Author() == u"client" && message.AuthorName() == u"Accès permanent")
        return Localization::SessionsTexts::ChipPermanent();
    return message.AuthorName();
}

} // namespace

ChatTextItemViewModel::ChatTextItemViewModel(const Contracts::ChatMessageDto& message,
                                             const std::optional<QUuid>& technicianId, QObject* parent)
    : ChatItemViewModel(IsOwn(message, technicianId),
                        Localization::CurrentLanguage::FormatLocale().toString(
                            message.SentAt().ToQDateTime().toLocalTime().time(), u"HH:mm"_qs),
                        parent),
      author_(AuthorOf(message)), text_(message.Text())
{
}

bool ChatTextItemViewModel::IsOwn(const Contracts::ChatMessageDto& message,
                                  const std::optional<QUuid>& technicianId)
{
    if (message.Author() != u"technician")
        return false;
    return !message.TechnicianId() || !technicianId || *message.TechnicianId() == *technicianId;
}

} // namespace Tarnivex::Workspace
