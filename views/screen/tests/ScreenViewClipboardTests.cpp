// The clipboard exchange of the real view in its window against the agent double, on Xvfb's real clipboard:
// what was copied before the view opened stays; a new text goes once on "input-reliable"; the customer's
// copy is offered, refused when taken unseen within its first second, placed on a click after its preview
// and never sent back; an 8 MiB picture goes in its chunks and comes back from the customer's chunks, its
// digest checked, and one that does not decode says so; 20 files both ways and the limits, the customer's
// files taken only for a copy the technician took, the others refused with an answer; the Actions menu's
// hand-over submenu; a desktop program that owns the clipboard and never answers holds the UI thread up
// nowhere, and the view's stop ends and awaits a read waiting for it.
#include "ScreenViewFixture.h"

#include "ChildProcess.h"
#include "TestFolder.h"
#include "WaitUntil.h"

#include "localization/FileSize.h"
#include "localization/ScreenTexts.h"
#include "transport/files/FileTransferEngine.h"
#include "views/screen/HandOverMenu.h"
#include "views/screen/ScreenClipboard.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

using Kestova::Testing::WaitUntil;
using Tarnivex::Localization::ScreenTexts;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

// A noise picture whose PNG is just under the 8 MiB a clipboard image may have.
QImage Noise(quint32 seed)
{
    QImage image(1900, 1430, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return png;
}

class ScreenViewClipboardTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    // `made` runs once the view and its window are made, before the window shows (and the view starts).
    void Open(const std::function<void()>& made = {})
    {
        StartAgent(QStringLiteral("640x360"),
                   {QStringLiteral("--offers"), QStringLiteral("clipimages,clipfiles")});
        view = new ScreenViewerView(engine, Members());
        window.emplace(view);
        if (made)
            made();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto surfaces = view->Area().Surfaces();
                return !surfaces.empty() && surfaces.front()->HasImage();
            },
            Limit))
            << view->Controller().StatusText().toStdString();
        link = agent->Report(QStringLiteral("screen")).value(u"id").toString();
        ASSERT_FALSE(link.isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return view->Viewer()->ClipboardImagesAvailable(); }, Limit));
    }
    // The agent's received clipboard messages ("clipboard", "clipboard-image"), parsed.
    std::vector<QJsonObject> Clipboard()
    {
        std::vector<QJsonObject> messages;
        for (const auto& m : agent->Report(QStringLiteral("screen")).value(u"messages").toArray()) {
            const QJsonObject message = m.toObject();
            if (message.value(u"channel").toString() != u"input-reliable")
                continue;
            const QJsonObject parsed =
                QJsonDocument::fromJson(
                    QByteArray::fromBase64(message.value(u"base64").toString().toLatin1()))
                    .object();
            if (parsed.value(u"t").toString().startsWith(u"clipboard"))
                messages.push_back(parsed);
        }
        return messages;
    }
    // The technician comes back to the view; the push has run once the clipboard is no longer sending.
    void Attention() { QCoro::waitFor(view->Clipboard()->SendLocalClipboardAsync()); }
    bool SendReliable(const QJsonObject& message)
    {
        return agent->Send(link, QStringLiteral("input-reliable"),
                           QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    bool Take() { return QCoro::waitFor(view->Clipboard()->TakeClientCopyAsync()); }
    // The customer's copied picture, in chunks of 96 KiB made here.
    bool SendPicture(const QByteArray& png)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
        const int count = int((png.size() + 98'303) / 98'304);
        for (int i = 0; i < count; ++i)
            if (!SendReliable({{u"v"_qs, 1},
                               {u"t"_qs, u"clipboard-image"_qs},
                               {u"id"_qs, id},
                               {u"i"_qs, i},
                               {u"n"_qs, count},
                               {u"size"_qs, int(png.size())},
                               {u"hash"_qs, hash},
                               {u"data"_qs, QString::fromLatin1(png.mid(i * 98'304, 98'304).toBase64())}}))
                return false;
        return true;
    }

    // The "files" channel as the double's script speaks it: control frames (0x01 and compact JSON) and
    // data frames (0x02, the id in its in-memory layout, the bytes).
    std::vector<QJsonObject> FilesControls()
    {
        std::vector<QJsonObject> controls;
        for (const auto& m : agent->Report(QStringLiteral("screen")).value(u"messages").toArray()) {
            const QJsonObject message = m.toObject();
            const QByteArray bytes = QByteArray::fromBase64(message.value(u"base64").toString().toLatin1());
            if (message.value(u"channel").toString() == u"files" && bytes.startsWith('\x01'))
                controls.push_back(QJsonDocument::fromJson(bytes.mid(1)).object());
        }
        return controls;
    }
    std::vector<QJsonObject> FilesControls(const QString& type)
    {
        std::vector<QJsonObject> found;
        for (const QJsonObject& control : FilesControls())
            if (control.value(u"t").toString() == type)
                found.push_back(control);
        return found;
    }
    bool SendControl(QJsonObject control)
    {
        control.insert(u"v"_qs, 1);
        return agent->SendFiles(link, '\x01' + QJsonDocument(control).toJson(QJsonDocument::Compact));
    }
    bool SendData(const QUuid& id, const QByteArray& bytes)
    {
        QByteArray frame(1, '\x02');
        for (int i = 0; i < 4; ++i)
            frame += char((id.data1 >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            frame += char((id.data2 >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            frame += char((id.data3 >> (8 * i)) & 0xFF);
        frame += QByteArray(reinterpret_cast<const char*>(id.data4), 8);
        return agent->SendFiles(link, frame + bytes);
    }
    // The customer's side offers one file for the clipboard.
    bool OfferOnly(const QUuid& id, const QString& name, qint64 size)
    {
        return SendControl({{u"t"_qs, u"offer"_qs},
                            {u"id"_qs, id.toString(QUuid::WithoutBraces)},
                            {u"name"_qs, name},
                            {u"size"_qs, size},
                            {u"dest"_qs, u"clipboard"_qs},
                            {u"caps"_qs, 6}});
    }
    // The console's answer to an offer ("accept", "reject", …), or none yet.
    std::optional<QJsonObject> Answer(const QUuid& id)
    {
        const QString text = id.toString(QUuid::WithoutBraces);
        for (const QJsonObject& c : FilesControls())
            if (c.value(u"id").toString() == text && c.value(u"t").toString() != u"offer")
                return c;
        return std::nullopt;
    }
    ::testing::AssertionResult Refused(const QUuid& id)
    {
        if (!WaitUntil([&] { return Answer(id).has_value(); }, Limit))
            return ::testing::AssertionFailure() << "never answered";
        const QJsonObject answer = *Answer(id);
        if (answer.value(u"t").toString() != u"reject" ||
            answer.value(u"reason").toString() != u"Presse-papiers non partagé.")
            return ::testing::AssertionFailure() << QJsonDocument(answer).toJson().toStdString();
        return ::testing::AssertionSuccess();
    }
    bool Announce(const std::vector<QUuid>& ids)
    {
        QJsonArray list;
        for (const QUuid& id : ids)
            list.append(id.toString(QUuid::WithoutBraces));
        return SendReliable({{u"v"_qs, 1}, {u"t"_qs, u"clipboard-files"_qs}, {u"ids"_qs, list}});
    }
    // Once the offer is accepted, the customer's side sends the file whole.
    ::testing::AssertionResult SendFile(const QUuid& id, const QByteArray& content)
    {
        const auto answered = [&](const char* type) {
            const auto answer = Answer(id);
            return answer && answer->value(u"t").toString() == QLatin1String(type);
        };
        if (!WaitUntil([&] { return Answer(id).has_value(); }, Limit) || !answered("accept"))
            return ::testing::AssertionFailure() << "not accepted";
        const QString text = id.toString(QUuid::WithoutBraces);
        if (!SendData(id, content) ||
            !SendControl(
                {{u"t"_qs, u"end"_qs},
                 {u"id"_qs, text},
                 {u"hash"_qs, QString::fromLatin1(
                                  QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}}))
            return ::testing::AssertionFailure() << "not sent";
        const auto done = [&] {
            for (const QJsonObject& c : FilesControls(u"done"_qs))
                if (c.value(u"id").toString() == text)
                    return true;
            return false;
        };
        if (!WaitUntil(done, Limit))
            return ::testing::AssertionFailure() << "not saved";
        return ::testing::AssertionSuccess();
    }
    // A desktop program takes the clipboard ("silent": drops every request for it; "text" and a text).
    static ::testing::AssertionResult OwnClipboard(QProcess& owner, const QStringList& arguments)
    {
        Kestova::Testing::DieWithTest(owner);
        owner.start(QStringLiteral(KESTOVA_CLIPBOARD_OWNER), arguments);
        if (!owner.waitForReadyRead(30'000))
            return ::testing::AssertionFailure() << "the clipboard owner did not start";
        // The console learns of the new owner once its event comes in (an earlier test may have left it
        // owning).
        if (!WaitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, Limit))
            return ::testing::AssertionFailure() << "the console still owns the clipboard";
        return ::testing::AssertionSuccess();
    }
    static void CopyFiles(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
    }

    ScreenViewerView* view = nullptr;
    std::optional<ScreenViewerWindow> window;
    QString link;
};

} // namespace

TEST_F(ScreenViewClipboardTest, TextGoesOnceComesBackOnlyOnAClickAfterItsPreviewAndIsNotEchoed)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"copié avant la session"_qs);
    Open();
    Attention();
    EXPECT_TRUE(Clipboard().empty()) << "what was copied before the view opened is not sent";

    clipboard->setText(u"mot de passe du Wi-Fi"_qs);
    Attention();
    ASSERT_TRUE(WaitUntil([&] { return Clipboard().size() == 1; }, Limit));
    EXPECT_EQ(Clipboard()[0].value(u"text").toString(), u"mot de passe du Wi-Fi"_qs);
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardSent());
    Attention();

    // The customer copies: offered, not placed.
    ASSERT_TRUE(SendReliable(
        {{u"v"_qs, 1}, {u"t"_qs, u"clipboard"_qs}, {u"text"_qs, u"C:\\Journal\\erreur.log"_qs}}));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClientCopyOffered());
    EXPECT_TRUE(view->Clipboard()->OfferTip().contains(u"erreur.log"_qs));
    EXPECT_TRUE(view->Layout()->findChild<QQuickItem*>(u"ClientCopyButton"_qs)->isVisible());
    EXPECT_EQ(clipboard->text(), u"mot de passe du Wi-Fi"_qs);

    // Taken unseen within its first second: the preview comes first.
    EXPECT_FALSE(Take());
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClientCopyChanged());
    EXPECT_TRUE(view->Clipboard()->OfferVisible());
    EXPECT_EQ(clipboard->text(), u"mot de passe du Wi-Fi"_qs);

    view->Clipboard()->previewed();
    EXPECT_TRUE(Take());
    EXPECT_FALSE(view->Clipboard()->OfferVisible());
    EXPECT_EQ(clipboard->text(), u"C:\\Journal\\erreur.log"_qs);
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardReceived());

    // Placed here, so not sent back.
    Attention();
    QTest::qWait(300);
    EXPECT_EQ(Clipboard().size(), 1u);

    // The focus coming back to the screen is the technician's attention: the new copy goes by itself.
    clipboard->setText(u"nouvelle copie"_qs);
    view->Layout()->findChild<QQuickItem*>(u"InputBox"_qs)->forceActiveFocus();
    view->Area().Surfaces().front()->forceActiveFocus();
    ASSERT_TRUE(WaitUntil([&] { return Clipboard().size() == 2; }, Limit));
    EXPECT_EQ(Clipboard()[1].value(u"text").toString(), u"nouvelle copie"_qs);

    // Control off: nothing goes, nothing is offered.
    view->SetInputOn(false);
    clipboard->setText(u"pendant la pause"_qs);
    Attention();
    ASSERT_TRUE(SendReliable({{u"v"_qs, 1}, {u"t"_qs, u"clipboard"_qs}, {u"text"_qs, u"ignoré"_qs}}));
    QTest::qWait(500);
    EXPECT_EQ(Clipboard().size(), 2u);
    EXPECT_FALSE(view->Clipboard()->OfferVisible());
    QCoro::waitFor(view->StopAsync());
}

TEST_F(ScreenViewClipboardTest, AnEightMebibytePictureGoesInItsChunksAndComesBackWithItsDigestChecked)
{
    const QByteArray png = Png(Noise(7));
    ASSERT_LE(png.size(), 8'388'608);
    ASSERT_GT(png.size(), 8'000'000);
    Open();

    auto* data = new QMimeData;
    data->setData(u"image/png"_qs, png);
    QGuiApplication::clipboard()->setMimeData(data);
    Attention();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto got = Clipboard();
            return !got.empty() && qsizetype(got.size()) == got.front().value(u"n").toInt();
        },
        Limit));
    QByteArray received;
    const auto chunks = Clipboard();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].value(u"i").toInt(), int(i));
        received += QByteArray::fromBase64(chunks[i].value(u"data").toString().toLatin1());
    }
    EXPECT_EQ(QCryptographicHash::hash(received, QCryptographicHash::Sha256),
              QCryptographicHash::hash(png, QCryptographicHash::Sha256));
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardImageSent());

    // The customer's copy, another picture as large.
    const QImage small = Noise(8);
    const QByteArray theirs = Png(small);
    ASSERT_LE(theirs.size(), 8'388'608);
    ASSERT_TRUE(SendPicture(theirs));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    view->Clipboard()->previewed();
    ASSERT_TRUE(Take());
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardImageReceived());
    const QImage placed = QGuiApplication::clipboard()->image();
    ASSERT_EQ(placed.size(), small.size());
    EXPECT_EQ(placed.pixel(5, 5) & 0xFFFFFFu, small.pixel(5, 5) & 0xFFFFFFu);
    const std::size_t before = Clipboard().size();
    Attention();
    QTest::qWait(300);
    EXPECT_EQ(Clipboard().size(), before) << "the placed picture is not sent back";

    // A picture whose header is sound but whose pixels do not decode: taken, it says it did not arrive.
    QByteArray broken = Png(QImage(4, 4, QImage::Format_RGB32)).left(33);
    broken += QByteArray(200, '\x5a');
    ASSERT_TRUE(SendPicture(broken));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    view->Clipboard()->previewed();
    ASSERT_TRUE(Take());
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardImageNotPlaced());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), small.size())
        << "the clipboard keeps what it had";
    QCoro::waitFor(view->StopAsync());
}

TEST_F(ScreenViewClipboardTest,
       TwentyFilesGoAnnouncedTooManyGiveOneNoticeAndTheCustomersFilesLandInThePrivateFolder)
{
    Kestova::Testing::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    for (int i = 0; i < 21; ++i) {
        paths.append(folder.filePath(QStringLiteral("fichier %1.txt").arg(i)));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000 + i, char('a' + i)));
    }
    Open();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Viewer()->FileEngine() && view->Viewer()->ClipboardFilesAvailable(); }, Limit));

    // 21 files: the notice once, for that list.
    CopyFiles(paths);
    Attention();
    EXPECT_EQ(view->Controller().StatusText(),
              ScreenTexts::ClipboardFilesTooLarge(20, Tarnivex::Localization::FileSize::Format(268'435'456)));
    view->ShowNotice(u"-"_qs);
    Attention();
    EXPECT_EQ(view->Controller().StatusText(), u"-"_qs);
    EXPECT_TRUE(FilesControls(u"offer"_qs).empty());

    // 20: offered for the clipboard, then announced with their ids in order.
    CopyFiles(paths.mid(0, 20));
    Attention();
    ASSERT_TRUE(WaitUntil([&] { return FilesControls(u"offer"_qs).size() == 20; }, Limit));
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardFilesSending(20));
    const auto offers = FilesControls(u"offer"_qs);
    QJsonArray ids;
    for (const QJsonObject& offer : offers) {
        EXPECT_EQ(offer.value(u"dest").toString(), u"clipboard"_qs);
        ids.append(offer.value(u"id"));
    }
    ASSERT_TRUE(WaitUntil([&] { return !Clipboard().empty(); }, Limit));
    EXPECT_EQ(Clipboard().back().value(u"t").toString(), u"clipboard-files"_qs);
    EXPECT_EQ(Clipboard().back().value(u"ids").toArray(), ids);
    // The customer takes them all: the technician learns they are there.
    for (const QJsonObject& offer : offers)
        ASSERT_TRUE(SendControl({{u"t"_qs, u"accept"_qs}, {u"id"_qs, offer.value(u"id")}}));
    ASSERT_TRUE(WaitUntil([&] { return FilesControls(u"end"_qs).size() == 20; }, Limit));
    for (const QJsonObject& offer : offers)
        ASSERT_TRUE(
            SendControl({{u"t"_qs, u"done"_qs}, {u"id"_qs, offer.value(u"id")}, {u"saved"_qs, u"x.txt"_qs}}));
    ASSERT_TRUE(WaitUntil([&] { return !view->Clipboard()->PendingSentFiles().has_value(); }, Limit));
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ClipboardFilesReady());

    // The customer's copy of two files, one offered before the announcement, one after: neither is taken
    // before the technician's click; a name that climbs stays inside.
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    ASSERT_TRUE(OfferOnly(first, u"../../rapport.txt"_qs, 7));
    ASSERT_TRUE(Announce({first, second}));
    ASSERT_TRUE(OfferOnly(second, u"journal.log"_qs, 7));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    EXPECT_FALSE(Answer(first).has_value()) << "taken before the click";
    EXPECT_FALSE(Answer(second).has_value()) << "taken before the click";
    view->Clipboard()->previewed();
    ASSERT_TRUE(Take());
    ASSERT_TRUE(SendFile(first, "rapport"));
    ASSERT_TRUE(SendFile(second, "journal"));
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().StatusText() == ScreenTexts::ClipboardFilesReceived(); }, Limit));
    const QList<QUrl> placed = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(placed.size(), 2);
    const QString received = view->Clipboard()->Folder().Path();
    for (const QUrl& url : placed)
        EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), QFileInfo(received).absoluteFilePath());
    QFile report(placed[0].toLocalFile());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), "rapport");
    Attention();
    QTest::qWait(300);
    EXPECT_EQ(FilesControls(u"offer"_qs).size(), 20u) << "the placed files are not sent back";

    // Control off: a clipboard file is refused.
    view->SetInputOn(false);
    const QUuid refused = QUuid::createUuid();
    ASSERT_TRUE(OfferOnly(refused, u"refusé.txt"_qs, 3));
    EXPECT_TRUE(Refused(refused));

    // The stop takes the received files with it.
    QCoro::waitFor(view->StopAsync());
    EXPECT_FALSE(QFileInfo::exists(received));
}

TEST_F(ScreenViewClipboardTest, ACopiedFileListIsShareableUpToTwentyPlainFilesOf256MebibytesInAll)
{
    Kestova::Testing::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Sparse files: the sizes count, not the disk.
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        paths.append(folder.filePath(QStringLiteral("%1.bin").arg(i)));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(Tarnivex::Views::ClipboardFiles::MaxBytes / 20 + (i < 16 ? 1 : 0)));
    }
    QClipboard& clipboard = *QGuiApplication::clipboard();
    CopyFiles(paths);
    auto copy = Tarnivex::Views::ClipboardFiles::Read(clipboard);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Paths, paths);
    EXPECT_TRUE(copy->Shareable);

    QFile one(paths[3]);
    ASSERT_TRUE(one.resize(one.size() + 1));
    CopyFiles(paths);
    EXPECT_FALSE(Tarnivex::Views::ClipboardFiles::Read(clipboard)->Shareable) << "one byte over";
    ASSERT_TRUE(one.resize(one.size() - 1));

    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"dossier"_qs)));
    CopyFiles(QStringList{paths[0], folder.filePath(u"dossier"_qs)});
    copy = Tarnivex::Views::ClipboardFiles::Read(clipboard);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Paths.size(), 2);
    EXPECT_FALSE(copy->Shareable) << "no folders";

    paths.append(paths[0]);
    CopyFiles(paths);
    EXPECT_FALSE(Tarnivex::Views::ClipboardFiles::Read(clipboard)->Shareable) << "21 items";

    QGuiApplication::clipboard()->setText(u"texte"_qs);
    EXPECT_FALSE(Tarnivex::Views::ClipboardFiles::Read(clipboard));
}

TEST_F(ScreenViewClipboardTest, OpeningTheActionsMenuReadsTheHandOverStateAfresh)
{
    StartAgent(QStringLiteral("640x360"),
               {QStringLiteral("--offers"), QStringLiteral("clipimages,clipfiles")});
    QObject colleagues;
    auto* ana = new QObject(&colleagues);
    ana->setProperty("label", u"Ana · Technicienne"_qs);
    int loads = 0;
    Tarnivex::Views::ScreenTransferActions transfer;
    transfer.Guest = [] { return std::optional<QString>(); };
    transfer.LeavingGuest = transfer.Guest;
    transfer.PendingLabel = transfer.Guest;
    transfer.LoadColleagues = [&]() -> QCoro::Task<Tarnivex::Views::ScreenTransferActions::Colleagues> {
        ++loads;
        co_return Tarnivex::Views::ScreenTransferActions::Colleagues{{ana}, std::nullopt};
    };
    const auto itemAt = [](QObject* menu, int i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        return item;
    };
    const auto transferMenu = [&](QObject* actions) -> QObject* {
        const int count = actions->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = itemAt(actions, i);
            auto* menu = item ? item->property("subMenu").value<QObject*>() : nullptr;
            if (menu && menu->objectName() == u"MenuTransfer")
                return menu;
        }
        return nullptr;
    };
    const auto hasTransferMenu = [&](QObject* actions) { return transferMenu(actions) != nullptr; };

    auto members = Members();
    members.Transfer = transfer;
    view = new ScreenViewerView(engine, members);
    window.emplace(view);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
    QObject* actions = view->Layout()->findChild<QObject*>(u"ActionsMenu"_qs);
    ASSERT_TRUE(actions);
    EXPECT_TRUE(hasTransferMenu(actions));

    ASSERT_TRUE(QMetaObject::invokeMethod(actions, "open"));
    ASSERT_TRUE(WaitUntil([&] { return loads == 1 && view->HandOver()->Colleagues().size() == 1; }, Limit));
    // The request offers neither: the colleague's "Invite" and "Pass" are there, disabled.
    QObject* handOver = transferMenu(actions);
    ASSERT_TRUE(WaitUntil([&] { return handOver->property("count").toInt() == 1; }, Limit));
    auto* anaMenu = itemAt(handOver, 0)->property("subMenu").value<QObject*>();
    ASSERT_TRUE(anaMenu);
    ASSERT_EQ(anaMenu->property("count").toInt(), 2);
    EXPECT_FALSE(itemAt(anaMenu, 0)->isEnabled());
    EXPECT_FALSE(itemAt(anaMenu, 1)->isEnabled());
    QMetaObject::invokeMethod(actions, "close");
    QCoro::waitFor(view->StopAsync());
    window.reset();

    // Without hand-over actions there is no such submenu.
    view = new ScreenViewerView(engine, Members());
    window.emplace(view);
    QObject* plain = view->Layout()->findChild<QObject*>(u"ActionsMenu"_qs);
    EXPECT_FALSE(hasTransferMenu(plain));
    EXPECT_FALSE(view->HandOver()->Available());
}

TEST_F(ScreenViewClipboardTest, WhileTheAgentRunsElevatedEachNewPictureGivesOneNoticeAndNothingGoes)
{
    Open();
    ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"),
                            R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1}],)"
                            R"("clipimages":0,"clipfiles":1})"));
    ASSERT_TRUE(WaitUntil([&] { return !view->Viewer()->ClipboardImagesAvailable(); }, Limit));
    const auto copyPicture = [](QRgb colour) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        QGuiApplication::clipboard()->setImage(image);
    };
    const auto noticeAfterPush = [&] {
        view->ShowNotice(u"-"_qs);
        Attention();
        return view->Controller().StatusText() == ScreenTexts::ClipboardImageElevated();
    };
    copyPicture(qRgb(200, 0, 0));
    EXPECT_TRUE(noticeAfterPush());
    EXPECT_FALSE(noticeAfterPush()) << "the same picture again";
    QGuiApplication::clipboard()->setText(u"entre deux"_qs);
    Attention();
    copyPicture(qRgb(200, 0, 0));
    EXPECT_FALSE(noticeAfterPush()) << "a text in between does not bring it back";
    copyPicture(qRgb(0, 0, 200));
    EXPECT_TRUE(noticeAfterPush());
    for (const QJsonObject& message : Clipboard())
        EXPECT_NE(message.value(u"t").toString(), u"clipboard-image"_qs);
    QCoro::waitFor(view->StopAsync());
}

namespace {

// The longest time the UI thread went without running its timers, while it lives.
class StallProbe {
public:
    StallProbe()
    {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(5);
    }
    std::chrono::milliseconds Longest() const { return std::chrono::milliseconds(longest_); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

} // namespace

TEST_F(ScreenViewClipboardTest, AClipboardOwnerThatNeverAnswersCostsTheUiThreadNothingButTheClipboard)
{
    // A desktop program owns the clipboard and drops every request for it.
    QProcess owner;
    ASSERT_TRUE(OwnClipboard(owner, {QStringLiteral("silent")}));

    // Measured from the start on (making the view compiles its layout, which is no clipboard read): the
    // start's other work draws and builds the session on this thread too, and under the sanitizers on a busy
    // machine takes seconds, hence bounds far above it that a wait for the clipboard here would still pass:
    // Qt's own wait for an owner is 5 s a read, and the start read it several times.
    std::optional<StallProbe> probe;
    Open([&] { probe.emplace(); });
    const auto started = probe->Longest();
    probe.emplace();
    const auto surfaces = view->Area().Surfaces();
    ASSERT_FALSE(surfaces.empty());
    surfaces.front()->forceActiveFocus();
    QObject* actions = view->Layout()->findChild<QObject*>(u"ActionsMenu"_qs);
    ASSERT_TRUE(actions);
    ASSERT_TRUE(QMetaObject::invokeMethod(actions, "open"));
    QQuickItem* paste = view->Layout()->findChild<QQuickItem*>(u"KeyPasteText"_qs);
    ASSERT_TRUE(paste);
    // The reads end by their own time limit: no text, nothing sent, and the view went on meanwhile.
    ASSERT_TRUE(
        WaitUntil([&] { return paste->property("text").toString() == ScreenTexts::PasteNoText(); }, Limit));
    EXPECT_FALSE(paste->isEnabled());
    QMetaObject::invokeMethod(actions, "close");
    Attention();
    const auto attended = probe->Longest();
    probe.reset();
    std::fprintf(stderr,
                 "longest stall of the UI thread: %lld ms at the start, %lld ms focused and in the menu\n",
                 static_cast<long long>(started.count()), static_cast<long long>(attended.count()));
    EXPECT_LT(started, 15000ms) << "the UI thread waited for the clipboard at the start";
    EXPECT_LT(attended, 4000ms) << "the UI thread waited for the clipboard";
    EXPECT_TRUE(Clipboard().empty());

    // A program that answers is read the same way, off the UI thread: its text goes, and is pasted.
    owner.kill();
    owner.waitForFinished(30'000);
    QProcess answering;
    ASSERT_TRUE(OwnClipboard(answering, {QStringLiteral("text"), u"numéro de série"_qs}));
    Attention();
    ASSERT_TRUE(WaitUntil([&] { return Clipboard().size() == 1; }, Limit));
    EXPECT_EQ(Clipboard()[0].value(u"text").toString(), u"numéro de série"_qs);
    ASSERT_TRUE(QMetaObject::invokeMethod(actions, "open"));
    ASSERT_TRUE(WaitUntil([&] { return paste->isEnabled(); }, Limit));
    EXPECT_EQ(paste->property("text").toString(), ScreenTexts::PasteCharacters(15));
    QMetaObject::invokeMethod(actions, "close");
    answering.kill();
    answering.waitForFinished(30'000);
}

TEST_F(ScreenViewClipboardTest, OffersForElsewhereAreRefusedAndASessionTakesAtMostTwoHundredClipboardFiles)
{
    Open();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Viewer()->FileEngine() && view->Viewer()->ClipboardFilesAvailable(); }, Limit));
    // A customer's side that offers file after file, each within the limit of one.
    // Offers for anywhere but the clipboard are refused at once, however many: none stays pending.
    constexpr int Elsewhere = 25;
    for (int i = 0; i < Elsewhere; ++i)
        ASSERT_TRUE(SendControl({{u"t"_qs, u"offer"_qs},
                                 {u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {u"name"_qs, u"bureau%1.txt"_qs.arg(i)},
                                 {u"size"_qs, 1},
                                 {u"dest"_qs, u"desktop"_qs},
                                 {u"caps"_qs, 6}}));
    ASSERT_TRUE(WaitUntil([&] { return FilesControls(u"reject"_qs).size() == Elsewhere; }, Limit));
    for (const QJsonObject& refusal : FilesControls(u"reject"_qs))
        EXPECT_EQ(refusal.value(u"reasonCode").toString(), u"file_refused_by_technician"_qs);

    // Ten taken copies of twenty files are all a session brings; the eleventh copy is refused.
    constexpr int PerCopy = 20;
    constexpr int Copies = Tarnivex::Views::ScreenClipboard::MaxIncomingSessionFiles / PerCopy;
    std::vector<QUuid> last;
    for (int copy = 0; copy <= Copies; ++copy) {
        last.clear();
        for (int i = 0; i < (copy < Copies ? PerCopy : 1); ++i) {
            last.push_back(QUuid::createUuid());
            ASSERT_TRUE(OfferOnly(last.back(), u"f%1-%2.txt"_qs.arg(copy).arg(i), 1));
        }
        ASSERT_TRUE(Announce(last));
        ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit)) << copy;
        view->Clipboard()->previewed();
        ASSERT_TRUE(Take());
        ASSERT_TRUE(WaitUntil([&] { return Answer(last.back()).has_value(); }, Limit)) << copy;
    }
    EXPECT_EQ(FilesControls(u"accept"_qs).size(), std::size_t(Copies * PerCopy));
    EXPECT_TRUE(Refused(last.back())) << "the one past the session's limit";
}

TEST_F(ScreenViewClipboardTest, ClipboardFilesOfNoCopyTheTechnicianTookAreRefusedWithAnAnswer)
{
    Open();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Viewer()->FileEngine() && view->Viewer()->ClipboardFilesAvailable(); }, Limit));
    // Offered, then left out of the copy announced next.
    const QUuid stray = QUuid::createUuid(), first = QUuid::createUuid();
    ASSERT_TRUE(OfferOnly(stray, u"intrus.bin"_qs, 10));
    // The two come on channels of their own: the offer is in before the announcement goes.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto transfers = view->Viewer()->FileEngine()->Transfers();
            return std::any_of(transfers.begin(), transfers.end(),
                               [&](const auto& transfer) { return transfer->Id() == stray; });
        },
        Limit));
    ASSERT_TRUE(Announce({first}));
    EXPECT_TRUE(Refused(stray));
    ASSERT_TRUE(OfferOnly(first, u"premier.txt"_qs, 10));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));

    // A new copy replaces one the technician never took: its waiting file is refused, and the old copy is
    // no longer offered.
    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(Announce({second}));
    EXPECT_TRUE(Refused(first));
    EXPECT_TRUE(WaitUntil([&] { return !view->Clipboard()->OfferVisible(); }, Limit));
    ASSERT_TRUE(OfferOnly(second, u"second.txt"_qs, 10));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));

    // Control off: what waits is refused at once.
    view->SetInputOn(false);
    EXPECT_TRUE(Refused(second));
    QCoro::waitFor(view->StopAsync());
}

TEST_F(ScreenViewClipboardTest, TheStopEndsAndAwaitsAReadWaitingForAClipboardOwnerThatNeverAnswers)
{
    QProcess owner;
    ASSERT_TRUE(OwnClipboard(owner, {QStringLiteral("silent")}));
    Open();
    QThreadPool& pool = *QThreadPool::globalInstance();
    ASSERT_TRUE(WaitUntil([&] { return pool.activeThreadCount() == 0; }, Limit)) << "the start's read";
    // Opening the Actions menu reads the clipboard for the paste, and the owner keeps it waiting.
    QObject* actions = view->Layout()->findChild<QObject*>(u"ActionsMenu"_qs);
    ASSERT_TRUE(actions);
    ASSERT_TRUE(QMetaObject::invokeMethod(actions, "open"));
    ASSERT_TRUE(WaitUntil([&] { return pool.activeThreadCount() == 1; }, Limit));
    QCoro::waitFor(view->StopAsync());
    EXPECT_EQ(pool.activeThreadCount(), 0) << "a read outlived the stop";
    owner.kill();
    owner.waitForFinished(30'000);
}
