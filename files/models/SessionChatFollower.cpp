/*
 * Builds a commander's chat that mirrors a session's chat through Qt signals. The state is copied
 * once in full, then again on each files change, while a title change updates the title alone. The
 * chat and its connections sit in one shared object, whose lifetime is tied to the pointer given
 * to the caller.
 */
#include "SessionChatFollower.h"

#include "core/Errors.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QObject>
#include <QPointer>

namespace Tarnivex::Files {

namespace {

// The commander's chat and the context of its connections to the session's chat: the connections end
// with it, and with the session's chat.
struct Following {
    Following(QUuid requestId, QString title, CommanderChat::ReportFunction report)
        : chat(requestId, std::move(title), std::move(report))
    {
    }

    CommanderChat chat;
    // Declared after the chat so that it is destroyed first: the connections are cut before the
    // chat their lambdas use goes away.
    QObject context;
};

void Copy(CommanderChat& target, const Workspace::ChatSessionViewModel& source)
{
    target.SetTitle(source.Title());
    // Guest and consent first: the engine's change that follows greets the customer with both in force.
    target.SetGuest(source.HostName());
    target.SetConsent(source.HasConsent());
    const std::shared_ptr<Transport::Files::FileTransferEngine>& engine = source.AttachedEngine();
    // With the same engine nothing is attached again, so a files change that is only about consent
    // leaves it untouched.
    if (engine == target.Engine()) {
        return;
    }
    if (engine) {
        target.Attach(engine);
    } else {
        target.Detach(target.Engine());
    }
}

} // namespace

std::shared_ptr<CommanderChat> SessionChatFollower::Follow(Workspace::ChatSessionViewModel& chat)
{
    const QPointer<Workspace::ChatSessionViewModel> session(&chat);
    auto following =
        std::make_shared<Following>(chat.RequestId(), chat.Title(),
                                    [session](Contracts::FileOperationReport report) -> QCoro::Task<void> {
                                        if (!session) {
                                            throw Core::InvalidOperationError("the request's chat is closed");
                                        }
                                        co_await session->ReportFileOperationAsync(std::move(report));
                                    });
    // A raw pointer, since a shared one held by the connections would keep this object alive as
    // long as the session's chat.
    Following* const state = following.get();
    Copy(state->chat, chat);
    QObject::connect(&chat, &Workspace::ChatSessionViewModel::filesChanged, &state->context,
                     [state, session] {
                         if (session) {
                             Copy(state->chat, *session);
                         }
                     });
    QObject::connect(&chat, &Workspace::ChatSessionViewModel::titleChanged, &state->context,
                     [state, session] {
                         if (session) {
                             state->chat.SetTitle(session->Title());
                         }
                     });
    // By then the session's chat is half destroyed, so only the commander's own state is read.
    QObject::connect(&chat, &QObject::destroyed, &state->context,
                     [state] { state->chat.Detach(state->chat.Engine()); });
    // Points to the chat inside but shares ownership of the whole object, the context included.
    return std::shared_ptr<CommanderChat>(std::move(following), &state->chat);
}

} // namespace Tarnivex::Files
