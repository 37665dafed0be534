// The chat session against the server double: messages both ways with their unread count, the send with
// what was typed meanwhile, its failures, a transferred history, the history kept across a restart in the
// keyring-protected store, and the clipboard files of a lent engine (consent, refusals, rows, reports).
#include "ChatFixture.h"

#include "AwaitTask.h"
#include "EventLoop.h"
#include "SignalWait.h"
#include "TestFolder.h"

#include "localization/AppLanguage.h"
#include "localization/AuthTexts.h"
#include "localization/ChatTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/FilesTexts.h"
#include "localization/SessionsTexts.h"
#include "server/storage/ChatHistoryStores.h"
#include "server/storage/DataProtectors.h"
#include "workspace/chat/ChatTextItemViewModel.h"
#include "workspace/chat/DestinationLabels.h"
#include "workspace/chat/SupportChatSession.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <future>

#include <gtest/gtest.h>

using namespace Kestova::Testing::Chat;
using Kestova::Testing::Await;
using Kestova::Testing::WaitForSignal;
using Kestova::Testing::WaitUntil;
using Tarnivex::Contracts::ChatMessageDto;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::ChatTexts;
using Tarnivex::Localization::CurrentLanguage;
using Tarnivex::Localization::FilesTexts;
using Tarnivex::ServerDouble::DoubleResponse;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::ServerDouble::ScriptedAnswer;
using Tarnivex::Transport::Files::FileTransferEngine;
using Tarnivex::Transport::Files::FileTransferState;
using Tarnivex::Workspace::ChatFileItemViewModel;
using Tarnivex::Workspace::ChatSessionViewModel;
using Tarnivex::Workspace::ChatTextItemViewModel;

namespace {

// The server double, the history and the chat come from ChatAgainstServer and are new for each
// test, so history->saves starts at 0. The chat is built with the id of services.Tech(0), which
// decides whose messages count as its own.
class ChatSessionTest : public ::testing::Test, protected ChatAgainstServer {
protected:
    // Sends the draft through the command and waits for its end.
    void Send()
    {
        // Callers first set SetCanChat(true) and a draft that is more than white space. A failed
        // ASSERT leaves only this helper; the calling test runs on into its own checks.
        ASSERT_TRUE(chat->SendCommand()->CanExecute());
        chat->SendCommand()->execute();
        // IsSending() is false before a send as well as after it, so without this check the wait
        // below would also pass for a command that started nothing.
        ASSERT_TRUE(chat->IsSending());
        // Success and refusal both end the wait; callers tell them apart by ErrorMessage() and the
        // rows.
        ASSERT_TRUE(WaitForSignal(chat.get(), &ChatSessionViewModel::isSendingChanged,
                                  [&] { return !chat->IsSending(); }));
    }
    ChatTextItemViewModel* TextRow(int index) const
    {
        // The cast gives null for a file's row, and callers use the result unchecked, so the index
        // has to be that of a text row.
        return qobject_cast<ChatTextItemViewModel*>(chat->Items()->At(index));
    }
};

} // namespace

// The unread count goes 1 for the first push, stays 1 for the repeat, for the technician's message
// and for the one read in an open view, then becomes 2 once the view is closed.
TEST_F(ChatSessionTest, ACustomerMessageCountsOnlyWhileNoViewShowsTheChatAndOnlyOnce)
{
    QSignalSpy attention(chat.get(), &ChatSessionViewModel::attentionNeeded);
    // Message() makes a new id on each call, so a repeated push has to be this same object.
    const ChatMessageDto fromClient = Message(request, u"client"_qs, u"Bonjour"_qs);
    chat->Receive(fromClient);
    chat->Receive(fromClient); // the hub's second push of the same message
    EXPECT_EQ(chat->Items()->Count(), 1);
    EXPECT_EQ(chat->Messages().size(), 1u);
    // The repeat is dropped before the store is reached, so two pushes cost one save.
    EXPECT_EQ(history->saves, 1);
    EXPECT_EQ(chat->Unread(), 1);
    EXPECT_EQ(attention.count(), 1);

    chat->Receive(Message(request, u"technician"_qs, u"Je regarde"_qs)); // never counts
    EXPECT_EQ(chat->Unread(), 1);
    chat->ViewOpened();
    chat->Receive(Message(request, u"client"_qs, u"Merci"_qs));
    EXPECT_EQ(chat->Unread(), 1) << "a visible chat view reads it";
    chat->ViewClosed();
    // One ViewOpened() is answered by two ViewClosed(). The message after them must still count as
    // unseen, which a check for exactly zero open views would miss if the number had gone to -1.
    chat->ViewClosed(); // never below 0
    chat->Receive(Message(request, u"client"_qs, u"Vous êtes là ?"_qs));
    EXPECT_EQ(chat->Unread(), 2);
    EXPECT_EQ(attention.count(), 2);

    // The edge lies between 9, shown as it is, and 10, shown as "9+". At 0 the label still reads
    // "0", so HasUnread() is what tells whether there is anything to show.
    const struct {
        int unread;
        const char* label;
        bool has;
    } labels[] = {{0, "0", false}, {9, "9", true}, {10, "9+", true}, {42, "9+", true}};
    for (const auto& l : labels) {
        chat->SetUnread(l.unread);
        EXPECT_EQ(chat->UnreadLabel(), QString::fromLatin1(l.label));
        EXPECT_EQ(chat->HasUnread(), l.has) << l.unread;
    }
}

// A technician's message is ours when it carries our id or none, and a colleague's when it carries
// another id; a customer's is never ours. The customer name "Accès permanent" is replaced by the
// localized text for permanent access.
TEST_F(ChatSessionTest, RowsTellTheTechniciansOwnMessagesAndThePermanentAccess)
{
    const QUuid me = services.Tech(0).Id;
    const QUuid colleague = QUuid::createUuid();
    const struct {
        QString author;
        std::optional<QUuid> technician;
        QString name;
        bool mine;
        QString shownAuthor;
    } rows[] = {
        {u"technician"_qs, me, u"Claire"_qs, true, u"Claire"_qs},
        {u"technician"_qs, std::nullopt, u"Claire"_qs, true, u"Claire"_qs},
        {u"technician"_qs, colleague, u"Marc"_qs, false, u"Marc"_qs},
        {u"client"_qs, std::nullopt, u"Accès permanent"_qs, false,
         Tarnivex::Localization::SessionsTexts::ChipPermanent()},
        {u"client"_qs, std::nullopt, u"Léa"_qs, false, u"Léa"_qs},
    };
    // All five messages carry the same sent time, so the index checks below also need equal times
    // to keep their order of arrival.
    for (const auto& r : rows)
        chat->Receive(Message(request, r.author, u"…"_qs, 1'767'225'600'000LL, r.technician, r.name));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(TextRow(i)->IsMine(), rows[i].mine) << i;
        EXPECT_EQ(TextRow(i)->Author(), rows[i].shownAuthor) << i;
    }
    // Without a technician id of its own, a technician's message is ours whoever wrote it.
    ChatSessionViewModel anonymous(services.api, request, nullptr);
    // This chat has no history store, so receiving must work without one to save to.
    anonymous.Receive(Message(request, u"technician"_qs, u"…"_qs, 0, colleague));
    EXPECT_TRUE(qobject_cast<ChatTextItemViewModel*>(anonymous.Items()->At(0))->IsMine());
}

TEST_F(ChatSessionTest, ASentMessageIsAddedOnceAndWhatWasTypedMeanwhileStays)
{
    chat->SetCanChat(true);
    chat->SetDraft(u"   "_qs);
    EXPECT_FALSE(chat->SendCommand()->CanExecute()) << "white space alone is not sent";
    chat->SetDraft(u"hello"_qs);
    chat->SendCommand()->execute();
    // IsSending() is still true when execute() returns, so this draft falls between the request
    // and the handling of its answer.
    chat->SetDraft(u"hello there"_qs); // typed while the message goes out
    ASSERT_TRUE(WaitForSignal(chat.get(), &ChatSessionViewModel::isSendingChanged,
                              [&] { return !chat->IsSending(); }));
    // The sent text is cut from the front of the current draft: "hello there" less "hello" leaves
    // " there", with its leading space.
    EXPECT_EQ(chat->Draft(), u" there"_qs);
    EXPECT_FALSE(chat->HasError());
    ASSERT_EQ(chat->Items()->Count(), 1);
    EXPECT_EQ(TextRow(0)->Text(), u"hello"_qs);
    EXPECT_TRUE(TextRow(0)->IsMine());

    // The hub pushes the stored message as well: known, dropped, nothing saved again.
    const QJsonObject stored = services.server.State().Chats.value(request).first().toObject();
    // The push is rebuilt from what the double stored and so has the id of the message just sent.
    // A new Message() with the same text would have another id.
    const auto pushed =
        Tarnivex::Contracts::AppJsonContext::Read<ChatMessageDto>(QJsonDocument(stored).toJson());
    ASSERT_TRUE(pushed);
    const int saves = history->saves;
    chat->Receive(*pushed);
    EXPECT_EQ(chat->Items()->Count(), 1);
    EXPECT_EQ(history->saves, saves);

    // Sent untrimmed; a box cleared while sending stays empty.
    chat->SetDraft(u"  deux  "_qs);
    chat->SendCommand()->execute();
    chat->SetDraft(QString());
    ASSERT_TRUE(WaitForSignal(chat.get(), &ChatSessionViewModel::isSendingChanged,
                              [&] { return !chat->IsSending(); }));
    // White space around a text is kept; it matters only when there is nothing else, and then the
    // command cannot run.
    EXPECT_EQ(TextRow(1)->Text(), u"  deux  "_qs);
    // QString compares null and empty as equal, so this holds for either form of a cleared draft.
    EXPECT_EQ(chat->Draft(), u""_qs);
}

TEST_F(ChatSessionTest, ARefusedSendSaysWhyAndKeepsTheDraft)
{
    chat->SetCanChat(true);
    const QString path = u"/api/app/v1/support-requests/"_qs + IdText(request) + u"/chat"_qs;
    // The code picks the text, not the status: "rate_limited" reads the same under 400 and 429,
    // while 409 has two texts for its two codes. "conflict" and an answer without a code both fall
    // back to the general server text.
    const struct {
        int status;
        QString code;
        QString text;
    } failures[] = {
        {409, u"agent_unavailable"_qs, ChatTexts::AgentNotConnected()},
        {400, u"rate_limited"_qs, ChatTexts::TooManyMessages()},
        {429, u"rate_limited"_qs, ChatTexts::TooManyMessages()},
        {400, u"validation_failed"_qs, ChatTexts::MessageTooLong(2000)},
        {404, u"not_found"_qs, ChatTexts::SupportEnded()},
        {409, u"conflict"_qs, Tarnivex::Localization::AuthTexts::ServerUnavailable()},
        {503, QString(), Tarnivex::Localization::AuthTexts::ServerUnavailable()},
    };
    for (const auto& f : failures) {
        // A failure set here serves one request, so each round sets its own, and the Send() after
        // the loop gets the double's normal answer.
        services.server.FailNext(path, f.status, f.code);
        chat->SetDraft(u"un message"_qs);
        Send();
        EXPECT_EQ(chat->ErrorMessage(), f.text) << f.code.toStdString();
        EXPECT_TRUE(chat->HasError());
        EXPECT_EQ(chat->Draft(), u"un message"_qs);
    }
    // Seven refused sends leave no row behind; a message gets its row only once the server has
    // taken it. The draft kept by the last round is what the next Send() sends.
    EXPECT_EQ(chat->Items()->Count(), 0);
    // The literal is English, so this check depends on English being the current language when the
    // test runs.
    EXPECT_EQ(ChatTexts::MessageTooLong(2000), u"Message too long (2000 characters at most)."_qs);
    // The next send clears the error.
    Send();
    EXPECT_FALSE(chat->HasError());
    EXPECT_EQ(chat->Items()->Count(), 1);
}

TEST_F(ChatSessionTest, ATransferredHistoryKeepsItsLast500InSentOrderAndIsSavedOnce)
{
    // Message i is sent i seconds before message 0, so the list runs from the newest, "0", to the
    // oldest, "599".
    std::vector<ChatMessageDto> handed;
    for (int i = 0; i < 600; ++i) // the last 500 arrive newest first
        handed.push_back(Message(request, i % 2 ? u"client"_qs : u"technician"_qs, QString::number(i),
                                 1'767'225'600'000LL - i * 1000LL));
    chat->LoadTransferred(handed);
    ASSERT_EQ(chat->Messages().size(), 500u);
    // The cut goes by place in the list and comes before the sort: places 100 to 599 stay, then
    // the oldest, "599", moves to the front and "100" to the back. Sorting first would have kept
    // "0" to "499".
    EXPECT_EQ(chat->Messages().front().Text(), u"599"_qs);
    EXPECT_EQ(chat->Messages().back().Text(), u"100"_qs);
    EXPECT_EQ(history->saves, 1);
    // Half of the messages come from the customer, yet a handed-over history does not count as
    // unread.
    EXPECT_EQ(chat->Unread(), 0);
    // Places 100 to 599 are just the messages the chat kept, so nothing is new and the store is
    // not written again.
    chat->LoadTransferred({handed.begin() + 100, handed.end()}); // all known
    EXPECT_EQ(history->saves, 1);

    // A store that cannot write leaves the chat as it is; the next message tries again.
    history->failSaves = true;
    // Save() throws here, and the exception must not get out of Receive(): the message is already
    // part of the chat.
    chat->Receive(Message(request, u"client"_qs, u"encore"_qs));
    // 500 limits a handed-over list, not the chat, which grows to 501 with the next message.
    EXPECT_EQ(chat->Messages().size(), 501u);
    history->failSaves = false;
    chat->Receive(Message(request, u"client"_qs, u"et encore"_qs));
    // Each save writes the whole list, so the message whose own save failed is stored along with
    // the next one: 500 + 2 = 502.
    EXPECT_EQ(history->stored.value(request).size(), 502u);
}

TEST_F(ChatSessionTest, TheHistoryComesBackAfterARestartFromTheKeyringProtectedStore)
{
    Kestova::Testing::TestFolder folder;
    Tarnivex::Server::SecretServiceKey::Options options;
    // The random schema name keeps this run's key apart from other entries in the keyring. Both
    // CreateAsync() calls take the same options, because the second has to get back the key the
    // history was written with.
    options.SchemaName = u"org.kestova.Console.Test."_qs + QUuid::createUuid().toString(QUuid::Id128);
    const QUuid account = services.Tech(0).Id;
    chat->SetCanChat(true);
    {
        // The inner block ends the first protector and chat before the second ones are made, so
        // only the folder and the keyring carry anything across.
        const auto protector = Await(Tarnivex::Server::DataProtectors::CreateAsync(options));
        ASSERT_NE(protector, nullptr) << "the test session's keyring gave no key";
        ChatSessionViewModel first(
            services.api, request,
            Tarnivex::Server::ChatHistoryStores::Create(account, protector, folder.path()), nullptr, account);
        first.Receive(Message(request, u"client"_qs, u"Mon imprimante ne répond plus"_qs));
        first.SetCanChat(true);
        first.SetDraft(u"Je prends la main"_qs);
        first.SendCommand()->execute();
        ASSERT_TRUE(WaitForSignal(&first, &ChatSessionViewModel::isSendingChanged,
                                  [&] { return !first.IsSending(); }));
        // One message came in and one went out; both have to be in the store before the block
        // ends.
        ASSERT_EQ(first.Messages().size(), 2u);
    }
    // The console starts again: a new protector from the keyring, a new chat for the same request.
    const auto protector = Await(Tarnivex::Server::DataProtectors::CreateAsync(options));
    ASSERT_NE(protector, nullptr);
    ChatSessionViewModel again(services.api, request,
                               Tarnivex::Server::ChatHistoryStores::Create(account, protector, folder.path()),
                               nullptr, account);
    // Nothing is called between construction and this check, so the constructor itself loads the
    // history. It finds it by the same request, account and folder as before.
    ASSERT_EQ(again.Items()->Count(), 2);
    EXPECT_EQ(qobject_cast<ChatTextItemViewModel*>(again.Items()->At(0))->Text(),
              u"Mon imprimante ne répond plus"_qs);
    EXPECT_EQ(qobject_cast<ChatTextItemViewModel*>(again.Items()->At(1))->Text(), u"Je prends la main"_qs);
    EXPECT_TRUE(qobject_cast<ChatTextItemViewModel*>(again.Items()->At(1))->IsMine());
    EXPECT_FALSE(again.IsEmpty());
    // The first of the two loaded messages is the customer's, so loading has to bypass the
    // counting that Receive() does.
    EXPECT_EQ(again.Unread(), 0) << "a loaded history is read";
}

TEST_F(ChatSessionTest, ThePanelsChatHoldsTheFileLinksEngineAndGivesBackOnlyThatOne)
{
    // This is a second chat for the same request beside the fixture's own; the two share the
    // history object but no rows or unread count.
    Tarnivex::Workspace::SupportChatSession support(
        {services.api, request, history, {}, services.Tech(0).Id});
    ChatSessionViewModel& session = support.Session();
    EXPECT_EQ(support.ViewModel(), &session);
    int attention = 0;
    auto subscription = support.AttentionNeeded.Subscribe([&] { ++attention; });
    support.Receive(Message(request, u"client"_qs, u"Bonjour"_qs));
    EXPECT_EQ(attention, 1) << "a customer message with no view shown asks for one";
    EXPECT_EQ(support.Messages().size(), 1u);

    const auto first = FileTransferEngine::Create(std::make_shared<PeerChannel>());
    const auto second = FileTransferEngine::Create(std::make_shared<PeerChannel>());
    // Attaching sets two things, the engine named as the file link's and the one whose transfers
    // the chat follows. Both are checked at each step, since detaching clears them by separate
    // calls.
    support.AttachFileLinkEngine(first);
    EXPECT_EQ(session.FileLinkEngine(), first);
    EXPECT_EQ(session.AttachedEngine(), first);
    // A link that closes late gives back its own engine only.
    support.DetachFileLinkEngine(second);
    EXPECT_EQ(session.FileLinkEngine(), first);
    EXPECT_EQ(session.AttachedEngine(), first);
    support.DetachFileLinkEngine(first);
    EXPECT_EQ(session.FileLinkEngine(), nullptr);
    EXPECT_EQ(session.AttachedEngine(), nullptr);

    // The item names the host of a guest's request, or nobody.
    support.SetGuest(u"Claire"_qs);
    EXPECT_EQ(session.HostName(), std::optional<QString>(u"Claire"_qs));
    support.SetGuest(QString());
    EXPECT_EQ(session.HostName(), std::nullopt);
    // A host sent without a name still makes this technician a guest.
    support.SetGuest(u""_qs);
    // The comparison is between optionals, so an empty name differs from no host even though
    // QString treats empty and null as equal.
    EXPECT_EQ(session.HostName(), std::optional<QString>(u""_qs));
    // The test created the engines and disposes them itself, after the session has let go of them.
    first->Dispose();
    second->Dispose();
}

// The hint takes the first step still open: no agent, then no consent, then no link. Being a guest
// replaces "link pending" with the text that names the host.
TEST(ChatHints, TheHintFollowsTheLinkTheConsentAndTheHost)
{
    // Hints and labels need neither server nor store, so both are null; nothing in this test may
    // send.
    ChatSessionViewModel chat(nullptr, QUuid::createUuid(), nullptr);
    EXPECT_EQ(chat.Title(), ChatTexts::DefaultTitle());
    EXPECT_EQ(chat.Hint(), ChatTexts::AgentNotConnectedHint());
    chat.SetCanChat(true);
    EXPECT_EQ(chat.Hint(), FilesTexts::FilesAfterConsent());
    // The spy starts after SetCanChat(), so the two signals counted below are the one for consent
    // and the one for the first SetGuest().
    QSignalSpy files(&chat, &ChatSessionViewModel::filesChanged);
    chat.SetConsent(true);
    EXPECT_EQ(chat.Hint(), FilesTexts::LinkPending());
    EXPECT_EQ(chat.FilesUnavailableReason(), FilesTexts::LinkPending());
    chat.SetGuest(u"Hugo"_qs);
    chat.SetGuest(u"Hugo"_qs); // the same: nothing
    EXPECT_EQ(files.count(), 2);
    EXPECT_EQ(chat.Hint(), ChatTexts::GuestFilesHint(u"Hugo"_qs));
    EXPECT_EQ(chat.Hint(), u"Files and voice stay with Hugo."_qs);
    EXPECT_EQ(chat.MicrophoneTip(), ChatTexts::VoiceUnavailable());
    EXPECT_EQ(chat.CameraTip(), ChatTexts::CameraUnavailable());
    // No voice link was ever attached, so neither command can run, whatever the consent.
    EXPECT_FALSE(chat.ToggleMicrophoneCommand()->CanExecute());
    EXPECT_FALSE(chat.ToggleCameraCommand()->CanExecute());

    // Another language: the texts are read again.
    {
        // The language is shared by the whole process and other tests compare with English
        // literals, so the destructor puts English back however the block is left.
        struct EnglishAfterwards {
            ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
        } restore;
        const QString english = chat.MicrophoneLabel();
        CurrentLanguage::Apply(AppLanguage::French());
        EXPECT_TRUE(WaitForSignal(&chat, &ChatSessionViewModel::microphoneLabelChanged,
                                  [&] { return chat.MicrophoneLabel() != english; }));
        // Both sides are read in the new language, so this check alone would also pass if nothing
        // had changed; the next one rules that out.
        EXPECT_EQ(chat.Hint(), ChatTexts::GuestFilesHint(u"Hugo"_qs));
        EXPECT_NE(chat.Hint(), u"Files and voice stay with Hugo."_qs);
    }

    // Keys match by exact case: "desktop" has a label, while "Desktop" and an empty key fall to
    // the unknown one.
    const struct {
        const char* key;
        QString label;
    } places[] = {{"desktop", FilesTexts::FolderDesktop()},     {"downloads", FilesTexts::FolderDownloads()},
                  {"documents", FilesTexts::FolderDocuments()}, {"clipboard", FilesTexts::FolderClipboard()},
                  {"Desktop", FilesTexts::FolderUnknown()},     {"", FilesTexts::FolderUnknown()}};
    for (const auto& p : places)
        EXPECT_EQ(Tarnivex::Workspace::DestinationLabels::LabelOf(QString::fromLatin1(p.key)), p.label)
            << p.key;
}

namespace {

// A chat with an engine whose customer side the test plays.
class ChatFilesTest : public ChatSessionTest {
protected:
    // The engine is created but not attached, because the tests differ in whether consent or the
    // engine comes first.
    void SetUp() override
    {
        engine = FileTransferEngine::Create(channel);
        chat->SetCanChat(true);
    }
    void TearDown() override
    {
        // The chat lets go before the engine is disposed, so it follows no disposed engine. Tests
        // that have already lost the engine, for instance by becoming a guest, come through here
        // too.
        chat->Detach(engine);
        engine->Dispose();
    }

    // Hands the engine the frame a customer's offer would arrive in. The size is only announced;
    // no content follows unless the test sends it.
    QUuid Offer(const QString& destination, qint64 size = 1000)
    {
        const QUuid id = QUuid::createUuid();
        engine->OnMessage(Control({{u"t"_qs, u"offer"_qs},
                                   {u"id"_qs, IdText(id)},
                                   {u"name"_qs, u"note.txt"_qs},
                                   {u"size"_qs, size},
                                   {u"dest"_qs, destination}}));
        return id;
    }
    std::optional<QJsonObject> Refusal(const QUuid& id)
    {
        // The refusal may come a while after the offer, so the channel is polled for up to 30
        // seconds. The result of WaitUntil() is not needed: a timeout leaves the optional empty,
        // which callers check.
        std::optional<QJsonObject> found;
        WaitUntil(
            [&] {
                for (const auto& c : channel->Controls(u"reject"_qs))
                    if (c.value(u"id").toString() == IdText(id))
                        found = c;
                return found.has_value();
            },
            std::chrono::seconds(30));
        return found;
    }
    ChatFileItemViewModel* FileRow(int index) const
    {
        return qobject_cast<ChatFileItemViewModel*>(chat->Items()->At(index));
    }
    // Counts reports as they reach the double, whatever it answers: a refused one counts, and so
    // does one whose answer is still held back.
    int Reports() const
    {
        return services.server.CountRequests("POST", u"/api/app/v1/support-requests/"_qs + IdText(request) +
                                                         u"/file-transfers"_qs);
    }
    // Offers a local file to the customer, who takes it and says it was saved under that name.
    std::shared_ptr<Tarnivex::Transport::Files::FileTransfer>
    SendAndComplete(const QString& destination, const QByteArray& content, const QString& savedAs)
    {
        // A new name for each file lets a test tell the reports apart by their file name.
        const QString path =
            folder.path() + u"/"_qs + QUuid::createUuid().toString(QUuid::Id128) + u".txt"_qs;
        QFile file(path);
        // Checks here are EXPECT because gtest's ASSERT macros return without a value, which a
        // function with a result does not allow. After a failure the helper goes on and still
        // returns the transfer.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what QFile still buffers; the engine could otherwise read a file
        // shorter than its content.
        file.close();
        const QUuid id = QUuid::createUuid();
        auto t = engine->Send(path, destination, std::nullopt, id, false);
        engine->OnMessage(Control({{u"t"_qs, u"accept"_qs}, {u"id"_qs, IdText(id)}}));
        // "done" is the customer's word that the whole file was saved, so it may follow only after
        // the engine has sent its "end".
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const auto& c : channel->Controls(u"end"_qs))
                    if (c.value(u"id").toString() == IdText(id))
                        return true;
                return false;
            },
            std::chrono::seconds(30)));
        QJsonObject done{{u"t"_qs, u"done"_qs}, {u"id"_qs, IdText(id)}};
        // "saved" is sent only when the customer's side chose another name; without it the file
        // kept its own.
        if (!savedAs.isEmpty())
            done.insert(u"saved"_qs, savedAs);
        engine->OnMessage(Control(done));
        EXPECT_TRUE(
            WaitUntil([&] { return t->State() == FileTransferState::Completed; }, std::chrono::seconds(30)));
        return t;
    }

    std::shared_ptr<PeerChannel> channel = std::make_shared<PeerChannel>();
    std::shared_ptr<FileTransferEngine> engine;
    Kestova::Testing::TestFolder folder;
};

} // namespace

TEST_F(ChatFilesTest, ClipboardOffersWaitForConsentAndOtherDestinationsAreRefused)
{
    QSignalSpy files(chat.get(), &ChatSessionViewModel::filesChanged);
    chat->Attach(engine);
    EXPECT_EQ(files.count(), 1);
    // The engine is attached, yet Files() stays null and sending stays off until consent;
    // AttachedEngine() is the one that would already return it.
    EXPECT_FALSE(chat->CanSendFiles());
    EXPECT_EQ(chat->Files(), nullptr);

    const QUuid early = Offer(u"clipboard"_qs);
    const auto tooEarly = Refusal(early);
    ASSERT_TRUE(tooEarly) << "a clipboard offer before consent is refused";
    EXPECT_EQ(tooEarly->value(u"reasonCode").toString(), u"files_after_consent"_qs);
    // The reason is French although the console's texts are English here: it is written for the
    // customer and does not follow the console's language. The code beside it is independent of
    // either.
    EXPECT_EQ(tooEarly->value(u"reason").toString(),
              u"Les fichiers s'échangent une fois la prise en main acceptée."_qs);
    const QUuid desktop = Offer(u"desktop"_qs);
    const auto elsewhere = Refusal(desktop);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->value(u"reasonCode").toString(), u"file_refused_by_technician"_qs);
    EXPECT_EQ(elsewhere->value(u"reason").toString(), u"Refusé par le technicien."_qs);
    // A row would be added through the UI thread's queue, so the queue is emptied first; otherwise
    // the chat could look empty merely because the update had not arrived.
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(chat->IsEmpty()) << "refused offers get no row";

    chat->SetConsent(true);
    EXPECT_TRUE(chat->CanSendFiles());
    EXPECT_EQ(chat->Files(), engine);
    EXPECT_EQ(chat->Hint(), FilesTexts::FilesReadyHint());
    // The announced size of 3 matches the three bytes "abc" sent further down.
    const QUuid later = Offer(u"clipboard"_qs, 3);
    ASSERT_TRUE(
        WaitForSignal(chat.get(), &ChatSessionViewModel::isEmptyChanged, [&] { return !chat->IsEmpty(); }));
    ChatFileItemViewModel* row = FileRow(0);
    EXPECT_EQ(row->TransferId(), later);
    EXPECT_FALSE(row->IsMine());
    EXPECT_EQ(row->StateLabel(), u"The customer is sending you this file."_qs);
    EXPECT_TRUE(row->CanCancel());
    const QUuid elsewhereAgain = Offer(u"documents"_qs);
    EXPECT_TRUE(Refusal(elsewhereAgain)) << "other destinations are refused whatever the consent";
    // The early, the desktop and the documents offers make three; a second refusal of the early
    // one on consent would make four.
    EXPECT_EQ(channel->Controls(u"reject"_qs).size(), 3u) << "the early offer was refused once";

    // The customer's file arrives: its row says where it was saved and can open the folder.
    const QString saved = folder.path() + u"/reçu; $(touch pwned) 'x'"_qs;
    // The folder's name holds a space, quotes, a semicolon and a $(...), all of which a shell
    // would act on. The log checked below, "1" and the unchanged path, shows that it travels as
    // one plain argument.
    ASSERT_TRUE(QDir().mkpath(saved));
    const QString target = saved + u"/note.txt"_qs;
    engine->Accept(later, target, false);
    engine->OnMessage(QByteArray(1, '\x02') + [&] {
        // A data frame is the byte 0x02, the 16 bytes of the id, then the content. toRfc4122()
        // gives the id in big-endian order, while the frame has its first three fields reversed:
        // 00112233-4455-6677 becomes 33 22 11 00, 55 44, 77 66, and the last eight bytes stay as
        // they are.
        QByteArray id = later.toRfc4122();
        std::reverse(id.begin(), id.begin() + 4);
        std::reverse(id.begin() + 4, id.begin() + 6);
        std::reverse(id.begin() + 6, id.begin() + 8);
        return id;
    }() + "abc");
    // All three announced bytes are in by now, so this frame can complete the file.
    engine->OnMessage(
        Control({{u"t"_qs, u"end"_qs},
                 {u"id"_qs, IdText(later)},
                 {u"hash"_qs, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_qs}}));
    ASSERT_TRUE(
        WaitForSignal(row, &ChatFileItemViewModel::isCompletedChanged, [&] { return row->IsCompleted(); }));
    EXPECT_EQ(row->StateLabel(), FilesTexts::SavedTo(target));
    EXPECT_TRUE(row->CanOpen());
    EXPECT_EQ(row->LocalPath(), target);
    // "Open folder" starts xdg-open itself with the folder as its one argument: here a stand-in that writes
    // down what it was given.
    const QString bin = folder.path() + u"/bin"_qs;
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile script(bin + u"/xdg-open"_qs);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and renames it, so the log appears only with its
        // full content and the wait for its existence cannot read half of it. It notes the number
        // of arguments, then the first one.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$KESTOVA_OPENED\".part && mv "
                     "\"$KESTOVA_OPENED\".part "
                     "\"$KESTOVA_OPENED\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString opened = folder.path() + u"/opened.txt"_qs;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    qputenv("KESTOVA_OPENED", QFile::encodeName(opened));
    ChatSessionViewModel::OpenFolder(row);
    qputenv("PATH", path);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(opened); }, std::chrono::seconds(30)));
    QFile log(opened);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), u"1\n"_qs + saved + u"\n"_qs);
    EXPECT_TRUE(WaitUntil([&] { return Reports() == 1; }, std::chrono::seconds(30)));
    // The last request is the report only as long as this test causes no other request after the
    // file completes.
    const auto report = QJsonDocument::fromJson(services.server.Requests().last().Body).object();
    EXPECT_EQ(report.value(u"direction").toString(), u"from_client"_qs);
    EXPECT_EQ(report.value(u"fileName").toString(), u"note.txt"_qs);
    EXPECT_EQ(report.value(u"size").toInteger(), 3);

    // Becoming a guest takes the engine back; its rows stay.
    chat->SetGuest(u"Hugo"_qs);
    // Consent is still granted at this point; being a guest is enough by itself to end the
    // exchange of files.
    EXPECT_FALSE(chat->CanSendFiles());
    EXPECT_EQ(chat->AttachedEngine(), nullptr);
    EXPECT_EQ(chat->Items()->Count(), 1);
}

TEST_F(ChatFilesTest, AnUpdateOfAnEngineNoLongerAttachedIsIgnored)
{
    chat->SetConsent(true);
    chat->Attach(engine);
    // The engine's update is raised on its own thread and reaches the chat through the UI thread's queue:
    // the engine is replaced in between.
    std::promise<void> raised;
    // The engine may raise Changed more than once, and a second set_value() on the promise would
    // throw, so only the first call gets through.
    bool once = false;
    auto seen = engine->Changed.Subscribe([&](FileTransferEngine&, const auto&) {
        if (!std::exchange(once, true))
            raised.set_value();
    });
    Offer(u"clipboard"_qs);
    // Waiting on the future blocks this thread without running its event loop, so the chat's
    // queued update stays pending until DrainEvents(), after the engine has been replaced.
    ASSERT_EQ(raised.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto replacement = FileTransferEngine::Create(std::make_shared<PeerChannel>());
    chat->Attach(replacement);
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(chat->IsEmpty()) << "the replaced engine's offer got a row";

    // The attached engine's own updates still arrive.
    chat->Attach(engine);
    const QUuid again = Offer(u"clipboard"_qs);
    // Two rows, because attaching an engine again walks the transfers it already has: the first
    // offer, ignored above, now gets row 0 and the new one row 1.
    ASSERT_TRUE(WaitUntil([&] { return chat->Items()->Count() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(FileRow(1)->TransferId(), again);
    // The handler refers to locals of this test, while the engine lives on until TearDown(), so
    // the subscription is ended here.
    seen.Reset();
    replacement->Dispose();
}

TEST_F(ChatFilesTest, EachCompletedTransferIsReportedOnceAndAFailedReportGoesWithTheNext)
{
    chat->SetConsent(true);
    chat->Attach(engine);
    const auto first = SendAndComplete(u"clipboard"_qs, "contenu", QString());
    // The count is tested first, so FileRow(0) is read only once there is a row.
    ASSERT_TRUE(WaitUntil([&] { return chat->Items()->Count() == 1 && FileRow(0)->IsCompleted(); },
                          std::chrono::seconds(30)));
    ChatFileItemViewModel* row = FileRow(0);
    EXPECT_TRUE(row->IsMine());
    EXPECT_EQ(row->StateLabel(), FilesTexts::SavedAtClient(FilesTexts::FolderClipboard()));
    EXPECT_FALSE(row->CanOpen()) << "an outgoing file has no local folder to open";
    EXPECT_EQ(row->Progress(), 100.0);
    ASSERT_TRUE(WaitUntil([&] { return Reports() == 1; }, std::chrono::seconds(30)));
    // Attaching again walks every transfer again: no second report, no second row.
    chat->Attach(engine);
    // Whatever the second Attach() queued has to run before the counts can show that nothing was
    // added.
    Kestova::Testing::DrainEvents();
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(chat->Items()->Count(), 1);

    // The server refuses the next report, and its refusal comes back only after the one after was taken
    // (as on a busy machine): the refused report still goes again.
    const QString path = u"/api/app/v1/support-requests/"_qs + IdText(request) + u"/file-transfers"_qs;
    // Reports arrive in this order: the first file, the desktop file (its refusal held back), the
    // empty file, then the desktop file again after ReleaseHeld(). That makes four requests for
    // three files.
    ScriptedAnswer refusal{{}, path, DoubleResponse::Problem(503, QString())};
    refusal.Response.Misbehaviour = Fault::Hold;
    services.server.Script(std::move(refusal));
    SendAndComplete(u"desktop"_qs, "pour le bureau", u"autre.txt"_qs);
    ASSERT_TRUE(WaitUntil([&] { return Reports() == 2; }, std::chrono::seconds(30)));
    // The desktop file's report is still unanswered, so it is not known to have failed and this
    // one goes alone: the count reaches 3, not 4.
    const auto empty = SendAndComplete(u"clipboard"_qs, QByteArray(), QString());
    ASSERT_TRUE(WaitUntil([&] { return Reports() == 3; }, std::chrono::seconds(30)));
    // No transfer completes after this point, so the late refusal itself has to bring about the
    // second attempt.
    services.server.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return Reports() == 4; }, std::chrono::seconds(30)))
        << "the refused report was not sent again";
    // Only clipboard files get rows, while reports cover files for other destinations too.
    EXPECT_EQ(chat->Items()->Count(), 2) << "a file for the desktop gets no row";
    // With a size of 0 there is no share of bytes to work out, so a completed empty file has to
    // read 100 on its own account.
    EXPECT_EQ(FileRow(1)->Progress(), 100.0) << "an empty file is whole";
    QStringList names;
    for (const auto& r : services.server.Requests())
        if (r.Path == path)
            names << QJsonDocument::fromJson(r.Body).object().value(u"fileName").toString();
    // The first report was accepted and must not appear again; the desktop file's name fills two
    // of the four places.
    EXPECT_EQ(names.count(first->Name()), 1);
    EXPECT_EQ(names.size(), 4);

    // Cancel reaches the engine; a row shows a file saved under another name.
    const QUuid offered = Offer(u"clipboard"_qs);
    ASSERT_TRUE(WaitUntil([&] { return chat->Items()->Count() == 3; }, std::chrono::seconds(30)));
    chat->CancelFile(FileRow(2));
    // The row changes when the engine's update arrives, not when CancelFile() returns, hence the
    // wait.
    ASSERT_TRUE(WaitForSignal(FileRow(2), &ChatFileItemViewModel::stateLabelChanged,
                              [&] { return FileRow(2)->StateLabel() == FilesTexts::Canceled(); }));
    // A cancelled transfer counts as failed and, being over, can no longer be cancelled.
    EXPECT_TRUE(FileRow(2)->IsFailed());
    EXPECT_FALSE(FileRow(2)->CanCancel());
    Q_UNUSED(offered);
}
