#include "session/ScreenCapture.h"
#include "core/Errors.h"

#include "localization/ViewerTexts.h"
#include "media/video/VideoLimits.h"

#include <QLocale>

#include <algorithm>
#include <cstring>

namespace Tarnivex::Session {
namespace {

using Core::ArgumentError;

constexpr std::int64_t MaxScreens = 4;
// A canvas may hold at most this many times the pixels of its screens: four screens in a diagonal, each
// touching the next at a corner, fill a quarter of theirs.
constexpr std::int64_t MaxCanvasPerScreenArea = 4;

void CheckScreen(const CapturedScreen& screen)
{
    const bool sized = screen.Width >= 1 && screen.Height >= 1 &&
                       std::int64_t{screen.Width} * screen.Height * 4 == screen.Bgra.size();
    if (!sized) {
        throw Core::ArgumentError::Naming("Image d'écran incohérente.", "screens");
    }
}

bool Removed(char32_t value)
{
    switch (value) {
    case U'/':
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'\\':
    case U'|':
    case U'?':
    case U'*':
        return true;
    default:
        return value <= 0x1F || (value >= 0x7F && value <= 0x9F);
    }
}

} // namespace

QString CapturedScreen::ToString() const
{
    return u"CapturedScreen { X = %1, Y = %2, Width = %3, Height = %4, Bgra = %5 bytes }"_qs.arg(X)
        .arg(Y)
        .arg(Width)
        .arg(Height)
        .arg(Bgra.size());
}

std::optional<CapturedScreen> ScreenCapture::Compose(std::span<const CapturedScreen> screens)
{
    if (screens.empty()) {
        throw Core::ArgumentError::Naming("Aucun écran à capturer.", "screens");
    }
    for (const CapturedScreen& screen : screens) {
        CheckScreen(screen);
    }
    if (screens.size() == 1) {
        CapturedScreen only = screens.front();
        only.X = 0;
        only.Y = 0;
        return only;
    }
    std::int64_t area = 0;
    std::int64_t left = screens.front().X;
    std::int64_t top = screens.front().Y;
    std::int64_t right = left + screens.front().Width;
    std::int64_t bottom = top + screens.front().Height;
    for (const CapturedScreen& screen : screens) {
        left = std::min<std::int64_t>(left, screen.X);
        top = std::min<std::int64_t>(top, screen.Y);
        right = std::max(right, std::int64_t{screen.X} + screen.Width);
        bottom = std::max(bottom, std::int64_t{screen.Y} + screen.Height);
        area += std::int64_t{screen.Width} * screen.Height;
    }
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    // The remote computer chooses the positions: the canvas may hold at most what its screens could hold
    // at the largest picture size, and not much more than the screens themselves cover, so that small
    // screens placed far apart cannot make a canvas of hundreds of megabytes.
    const std::int64_t screenCount =
        std::min<std::int64_t>(static_cast<std::int64_t>(screens.size()), MaxScreens);
    if (width > screenCount * Media::VideoLimits::MaxSide ||
        height > screenCount * Media::VideoLimits::MaxSide ||
        width * height > screenCount * Media::VideoLimits::MaxPixels ||
        width * height > MaxCanvasPerScreenArea * area) {
        return std::nullopt;
    }

    CapturedScreen canvas;
    canvas.Width = static_cast<std::int32_t>(width);
    canvas.Height = static_cast<std::int32_t>(height);
    canvas.Bgra = QByteArray(width * height * 4, Qt::Uninitialized);
    auto* pixels = reinterpret_cast<std::uint32_t*>(canvas.Bgra.data());
    // Black and opaque: B, G, R = 0 and A = 255, whatever the byte order of a 32-bit word.
    const std::uint8_t black[4] = {0, 0, 0, 255};
    std::uint32_t blackWord;
    std::memcpy(&blackWord, black, 4);
    std::fill(pixels, pixels + width * height, blackWord);

    char* out = canvas.Bgra.data();
    for (const CapturedScreen& screen : screens) {
        const std::int64_t rowBytes = std::int64_t{screen.Width} * 4;
        const std::int64_t x = screen.X - left;
        for (std::int64_t row = 0; row < screen.Height; ++row) {
            const std::int64_t offset = ((screen.Y - top + row) * width + x) * 4;
            std::memcpy(out + offset, screen.Bgra.constData() + row * rowBytes,
                        static_cast<std::size_t>(rowBytes));
        }
    }
    return canvas;
}

QString ScreenCapture::FileName(const QString& computerName, const QDateTime& localTime)
{
    QString name;
    name.reserve(computerName.size());
    for (const char32_t value : computerName.toUcs4()) {
        if (!Removed(value)) {
            name += QString::fromUcs4(&value, 1);
        }
    }
    name = name.trimmed();
    const QString stamp = QLocale::c().toString(localTime, u"yyyy-MM-dd HH-mm-ss"_qs);
    const QString file = name.isEmpty() ? Localization::ViewerTexts::CaptureFileNameNoComputer(stamp)
                                        : Localization::ViewerTexts::CaptureFileName(name, stamp);
    return file + u".png"_qs;
}

} // namespace Tarnivex::Session
