// The screen view's screenshot: the pictures of the main area composed as the remote monitors are arranged,
// saved as a PNG file or put on the clipboard.
#include "views/screen/ScreenViewerView.h"

#include "views/screen/CaptureSaveDialog.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreensPanel.h"

#include "core/ErrorSink.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "localization/ScreenTexts.h"
#include "session/ScreenCapture.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstring>
#include <new>

namespace Tarnivex::Views {

using Localization::ScreenTexts;

namespace {

// 96 dots per inch, in dots per metre.
constexpr int DotsPerMetre = 3780;

// Bgra must hold at least Width × Height × 4 bytes, with no padding between rows, since each row
// is read at a fixed multiple of rowBytes.
QImage ToBitmap(const Session::CapturedScreen& composed)
{
    QImage bitmap(composed.Width, composed.Height, QImage::Format_ARGB32);
    // QImage does not throw when its size is invalid or its memory cannot be had: it is just null,
    // with no rows to write into.
    if (bitmap.isNull())
        throw std::bad_alloc();
    bitmap.setDotsPerMeterX(DotsPerMetre);
    bitmap.setDotsPerMeterY(DotsPerMetre);
    const auto rowBytes = std::size_t(composed.Width) * 4;
    for (int i = 0; i < composed.Height; ++i) {
        auto* row = bitmap.scanLine(i);
        std::memcpy(row, composed.Bgra.constData() + std::size_t(i) * rowBytes, rowBytes);
        // The fourth byte of a pixel is its alpha, forced to opaque so that nothing composed comes
        // out transparent. For a width of 2, rowBytes is 8 and bytes 3 and 7 are set.
        for (std::size_t p = 3; p < rowBytes; p += 4)
            row[p] = 0xff;
    }
    return bitmap;
}

} // namespace

std::optional<QImage> ScreenViewerView::CaptureScreens() const
{
    bool beyondCap = false;
    return CaptureScreens(beyondCap);
}

// An empty result has two causes, told apart by beyondCap: false when no surface gave a picture,
// true when Compose gave none. The callers choose their notice by it.
std::optional<QImage> ScreenViewerView::CaptureScreens(bool& beyondCap) const
{
    beyondCap = false;
    std::vector<Session::CapturedScreen> captures;
    // A surface whose Capture gives nothing is skipped, so one screen without a picture does not
    // stop the others.
    for (const ScreenSurface* surface : area_->Surfaces())
        if (auto capture = surface->Capture(InfoOf(surface->Screen())))
            captures.push_back(std::move(*capture));
    if (captures.empty())
        return std::nullopt;
    // A canvas beyond the size cap (screens placed far apart) is no picture either.
    const auto composed = Session::ScreenCapture::Compose(captures);
    if (!composed) {
        beyondCap = true;
        return std::nullopt;
    }
    return ToBitmap(*composed);
}

// Runs at a surface's imageSizeChanged (connected in AttachInput) and signals only when the answer
// flips, not at each new size.
void ScreenViewerView::UpdateCaptureAvailable()
{
    bool available = false;
    for (const ScreenSurface* surface : area_->Surfaces())
        available = available || surface->HasImage();
    if (available == captureAvailable_)
        return;
    captureAvailable_ = available;
    Q_EMIT captureAvailableChanged();
}

void ScreenViewerView::SetCaptureSaveDialog(std::shared_ptr<ICaptureSaveDialog> dialog)
{
    captureDialog_ = std::move(dialog);
}

// The picture is taken before the dialog opens, so the file shows the screens as they were at the
// request, not at the answer. It stays in the coroutine's frame during the wait.
QCoro::Task<void> ScreenViewerView::SaveCaptureAsync()
{
    // Made before the wait: the view can be destroyed while the dialog is open, and no member may
    // be touched after that.
    const Core::OwnerWatch owner(this);
    bool beyondCap = false;
    auto bitmap = CaptureScreens(beyondCap);
    if (!bitmap) {
        ShowNotice(beyondCap ? ScreenTexts::CaptureTooLarge() : ScreenTexts::NoImageToCapture());
        co_return;
    }
    if (!window()) {
        // Out of its window there is no dialog to ask: said, not thrown.
        ShowNotice(ScreenTexts::CaptureNotSaved(QStringLiteral("Écran hors de sa fenêtre.")));
        co_return;
    }
    // A dialog given through SetCaptureSaveDialog is used as it is; otherwise the QML one is made
    // here once and kept for later saves.
    if (!captureDialog_) {
        QQmlEngine* engine = qmlEngine(layout_);
        if (!engine)
            co_return;
        captureDialog_ = std::make_shared<QmlCaptureSaveDialog>(*engine);
    }
    CaptureSaveQuestion question;
    question.Title = ScreenTexts::SaveCaptureTitle();
    question.SuggestedName = Session::ScreenCapture::FileName(MachineName(), QDateTime::currentDateTime());
    question.DefaultExtension = QStringLiteral("png");
    question.FileTypeName = ScreenTexts::PngImage();
    question.Pattern = QStringLiteral("*.png");
    question.StartFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    question.ConfirmOverwrite = true;
    // This copy keeps the dialog alive through the wait, even if the view goes or
    // SetCaptureSaveDialog replaces the member.
    const auto dialog = captureDialog_;
    std::optional<QString> chosen;
    try {
        chosen = co_await dialog->AskAsync(window(), question);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        if (!owner.Gone())
            ShowNotice(ScreenTexts::CaptureNotSaved(Core::MessageOf(error)));
        co_return;
    }
    if (owner.Gone() || !chosen)
        co_return;
    // Written beside the file and moved over it once complete: a failed write leaves an old file whole.
    QSaveFile file(*chosen);
    QString failure;
    // The steps stop at the first failure. When save fails without a device error, the file has no
    // error text to give, so a fixed one is used.
    if (!file.open(QIODevice::WriteOnly))
        failure = file.errorString();
    else if (!bitmap->save(&file, "PNG"))
        failure = file.error() != QFileDevice::NoError ? file.errorString()
                                                       : QStringLiteral("Image PNG non écrite.");
    // The commit is what puts the new file in place, so the save counts as done only once it
    // succeeds.
    if (failure.isEmpty() && !file.commit())
        failure = file.errorString();
    if (!failure.isEmpty()) {
        file.cancelWriting();
        ShowNotice(ScreenTexts::CaptureNotSaved(failure));
        co_return;
    }
    ShowNotice(ScreenTexts::CaptureSaved(QFileInfo(*chosen).fileName()));
}

// Nothing is awaited here, so the view cannot go between two steps as it can in SaveCaptureAsync,
// and no OwnerWatch is needed.
QCoro::Task<void> ScreenViewerView::CopyCaptureAsync()
{
    bool beyondCap = false;
    auto bitmap = CaptureScreens(beyondCap);
    if (!bitmap) {
        ShowNotice(beyondCap ? ScreenTexts::CaptureTooLarge() : ScreenTexts::NoImageToCapture());
        co_return;
    }
    if (!window())
        co_return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        co_return;
    try {
        clipboard->setImage(*bitmap);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        ShowNotice(ScreenTexts::CaptureNotCopied(Core::MessageOf(error)));
        co_return;
    }
    ShowNotice(ScreenTexts::CaptureCopied());
}

void ScreenViewerView::saveCapture()
{
    Core::FireAndForget(SaveCaptureAsync());
}

void ScreenViewerView::copyCapture()
{
    Core::FireAndForget(CopyCaptureAsync());
}

} // namespace Tarnivex::Views
