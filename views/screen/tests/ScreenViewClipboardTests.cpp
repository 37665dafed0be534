// The clipboard exchange of the real view in its window against the agent double, on Xvfb's real clipboard:
// what was copied before the view opened stays; a new text goes once on "input-reliable"; the customer's
// copy is offered, refused when taken unseen within its first second, placed on a click after its preview
// and never sent back; an 8 MiB picture goes in its chunks and comes back from the customer's chunks, its
// digest checked; paste as keystrokes takes 2000 characters and no more.
#include "ScreenViewFixture.h"

#include "WaitUntil.h"

#include "localization/ScreenTexts.h"
#include "views/screen/ScreenClipboard.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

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
    void Open()
    {
        StartAgent(QStringLiteral("640x360"));
        view = new ScreenViewerView(engine, Members());
        window.emplace(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto surfaces = view->Area().Surfaces();
                return !surfaces.empty() && surfaces.front()->HasImage();
            },
            Limit))
            << view->StatusText().toStdString();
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
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClipboardSent());
    Attention();

    // The customer copies: offered, not placed.
    ASSERT_TRUE(SendReliable(
        {{u"v"_qs, 1}, {u"t"_qs, u"clipboard"_qs}, {u"text"_qs, u"C:\\Journal\\erreur.log"_qs}}));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClientCopyOffered());
    EXPECT_TRUE(view->Clipboard()->OfferTip().contains(u"erreur.log"_qs));
    EXPECT_TRUE(view->Layout()->findChild<QQuickItem*>(u"ClientCopyButton"_qs)->isVisible());
    EXPECT_EQ(clipboard->text(), u"mot de passe du Wi-Fi"_qs);

    // Taken unseen within its first second: the preview comes first.
    EXPECT_FALSE(Take());
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClientCopyChanged());
    EXPECT_TRUE(view->Clipboard()->OfferVisible());
    EXPECT_EQ(clipboard->text(), u"mot de passe du Wi-Fi"_qs);

    view->Clipboard()->previewed();
    EXPECT_TRUE(Take());
    EXPECT_FALSE(view->Clipboard()->OfferVisible());
    EXPECT_EQ(clipboard->text(), u"C:\\Journal\\erreur.log"_qs);
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClipboardReceived());

    // Placed here, so not sent back.
    Attention();
    QTest::qWait(300);
    EXPECT_EQ(Clipboard().size(), 1u);

    // Control off: nothing goes, nothing is offered.
    view->SetInputOn(false);
    clipboard->setText(u"pendant la pause"_qs);
    Attention();
    ASSERT_TRUE(SendReliable({{u"v"_qs, 1}, {u"t"_qs, u"clipboard"_qs}, {u"text"_qs, u"ignoré"_qs}}));
    QTest::qWait(500);
    EXPECT_EQ(Clipboard().size(), 1u);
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
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClipboardImageSent());

    // The customer's copy, another picture as large, in chunks of 96 KiB made here.
    const QImage small = Noise(8);
    const QByteArray theirs = Png(small);
    ASSERT_LE(theirs.size(), 8'388'608);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(theirs, QCryptographicHash::Sha256).toHex());
    const int count = int((theirs.size() + 98'303) / 98'304);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(
            SendReliable({{u"v"_qs, 1},
                          {u"t"_qs, u"clipboard-image"_qs},
                          {u"id"_qs, id},
                          {u"i"_qs, i},
                          {u"n"_qs, count},
                          {u"size"_qs, int(theirs.size())},
                          {u"hash"_qs, hash},
                          {u"data"_qs, QString::fromLatin1(theirs.mid(i * 98'304, 98'304).toBase64())}}));
    ASSERT_TRUE(WaitUntil([&] { return view->Clipboard()->OfferVisible(); }, Limit));
    view->Clipboard()->previewed();
    ASSERT_TRUE(Take());
    EXPECT_EQ(view->StatusText(), ScreenTexts::ClipboardImageReceived());
    const QImage placed = QGuiApplication::clipboard()->image();
    ASSERT_EQ(placed.size(), small.size());
    EXPECT_EQ(placed.pixel(5, 5) & 0xFFFFFFu, small.pixel(5, 5) & 0xFFFFFFu);
    const std::size_t before = Clipboard().size();
    Attention();
    QTest::qWait(300);
    EXPECT_EQ(Clipboard().size(), before) << "the placed picture is not sent back";
    QCoro::waitFor(view->StopAsync());
}

TEST_F(ScreenViewClipboardTest, PasteAsKeystrokesTakesTwoThousandCharactersAndNoMore)
{
    Open();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString(2000, u'a'));
    QCoro::waitFor(view->Clipboard()->PreparePasteAsync());
    EXPECT_TRUE(view->Clipboard()->PasteEnabled());
    EXPECT_EQ(view->Clipboard()->PasteHeader(), ScreenTexts::PasteCharacters(2000));
    EXPECT_TRUE(view->Clipboard()->pasteAsKeystrokes());

    clipboard->setText(QString(2001, u'a'));
    QCoro::waitFor(view->Clipboard()->PreparePasteAsync());
    EXPECT_FALSE(view->Clipboard()->PasteEnabled());
    EXPECT_EQ(view->Clipboard()->PasteHeader(), ScreenTexts::PasteTooLong(2000));
    EXPECT_FALSE(view->Clipboard()->pasteAsKeystrokes());

    clipboard->clear();
    QCoro::waitFor(view->Clipboard()->PreparePasteAsync());
    EXPECT_EQ(view->Clipboard()->PasteHeader(), ScreenTexts::PasteNoText());

    view->SetInputOn(false);
    clipboard->setText(u"abc"_qs);
    QCoro::waitFor(view->Clipboard()->PreparePasteAsync());
    EXPECT_EQ(view->Clipboard()->PasteHeader(), ScreenTexts::PasteNeedsInput());
    EXPECT_FALSE(view->Clipboard()->PasteEnabled());
    QCoro::waitFor(view->StopAsync());
}
