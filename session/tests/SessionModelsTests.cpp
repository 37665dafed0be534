/*
 * Checks the small rules behind a remote session with fixed inputs: which display mode fits a
 * window, how screenshots are joined and named, when a late image calls for a reopen, how keys are
 * swapped and when a broken link is retried. The helpers are called directly and get the time as
 * an argument, so nothing waits. Filled and PixelAt serve the composition tests, one building
 * single-colour screens and the other reading the canvas back. ScreenRefresh is the one helper
 * tested as an object that keeps state between calls, so the order of its calls is part of what is
 * tested.
 */
#include "session/LinkRetry.h"
#include "session/ResolutionFit.h"
#include "session/ScreenCapture.h"
#include "session/ScreenRefresh.h"
#include "session/TechnicianKeys.h"

#include "contracts/Json.h"
#include "core/Errors.h"
#include "localization/AppLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"
#include "server/http/AppApiException.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <system_error>
#include <vector>

using Tarnivex::Contracts::Screen::ScreenSize;

namespace {

using namespace Tarnivex::Session;
using namespace std::chrono_literals;
using Tarnivex::Core::Ticks;

TEST(ResolutionFitTest, ChoosesTheClosestAspectAmongTheLargestModesThatFit)
{
    struct Case {
        std::vector<ScreenSize> Modes;
        std::int32_t Width;
        std::int32_t Height;
        // Empty when no mode can be offered: all are too large, a mode or window side is not
        // positive, or the list is empty.
        std::optional<ScreenSize> Expected;
    };
    // In the first row 1920 is wider than 1700, so that mode is out before size or aspect counts.
    // In the second, 1664 x 936 has 97 % of the pixels of 1600 x 1000 and exactly the window's
    // 16:9, so it wins although it is smaller.
    const Case cases[] = {
        {{{1920, 1080}, {1680, 1050}, {1280, 1024}}, 1700, 1080, ScreenSize{1680, 1050}},
        // Within 90 % of the largest, the aspect decides, even for the smaller mode.
        {{{1600, 1000}, {1664, 936}, {1024, 768}}, 1920, 1080, ScreenSize{1664, 936}},
        {{{1600, 1000}, {1664, 936}}, 1920, 1200, ScreenSize{1600, 1000}},
        // Equal aspects: the larger one; repeated modes count once.
        {{{1568, 882}, {1600, 900}, {1568, 882}}, 1700, 1000, ScreenSize{1600, 900}},
        {{{1920, 1080}}, 1280, 1024, std::nullopt},
        {{{0, 0}, {-5, 100}}, 1280, 1024, std::nullopt},
        {{{800, 600}}, 0, 1024, std::nullopt},
        {{}, 1280, 1024, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolutionFit::Choose(c.Modes, c.Width, c.Height), c.Expected)
            << c.Width << " x " << c.Height;
    }
}

CapturedScreen Filled(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, char value)
{
    // Four bytes a pixel, all of the same value, so 0x11 reads back as 0x11111111. Width is
    // widened first so that the product is not computed in 32 bits.
    return CapturedScreen{x, y, width, height, QByteArray(qsizetype{width} * height * 4, value)};
}

// Coordinates count from the image's own top left corner, not from its X and Y, and must lie
// inside it, as nothing checks them here.
std::uint32_t PixelAt(const CapturedScreen& image, std::int32_t x, std::int32_t y)
{
    const auto* bytes =
        reinterpret_cast<const std::uint8_t*>(image.Bgra.constData()) + (qsizetype{y} * image.Width + x) * 4;
    // Blue lands in the lowest byte and alpha in the highest, whatever the machine's byte order,
    // so opaque black is 0xFF000000.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

TEST(ScreenCaptureTest, ScreensComposeOnABlackCanvasAtTheirPlaces)
{
    const std::vector<CapturedScreen> screens = {Filled(0, 0, 1920, 1080, 0x11),
                                                 Filled(1920, 200, 1280, 1024, 0x22)};
    const auto composed = ScreenCapture::Compose(screens);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->X, 0);
    EXPECT_EQ(composed->Y, 0);
    EXPECT_EQ(composed->Width, 3200);
    EXPECT_EQ(composed->Height, 1224);
    EXPECT_EQ(PixelAt(*composed, 0, 0), 0x11111111u);
    EXPECT_EQ(PixelAt(*composed, 1919, 1079), 0x11111111u);
    // One row above the second screen, which starts at y 200: the gap is opaque black, not
    // transparent.
    EXPECT_EQ(PixelAt(*composed, 1920, 199), 0xFF000000u);
    EXPECT_EQ(PixelAt(*composed, 1920, 200), 0x22222222u);
    EXPECT_EQ(PixelAt(*composed, 3199, 1223), 0x22222222u);
    EXPECT_EQ(PixelAt(*composed, 100, 1223), 0xFF000000u);

    // Negative positions and overlaps: the canvas starts at the smallest corner, later screens on top.
    const std::vector<CapturedScreen> overlapping = {Filled(-100, -50, 200, 100, 0x33),
                                                     Filled(0, 0, 10, 10, 0x44)};
    const auto over = ScreenCapture::Compose(overlapping);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->Width, 200);
    EXPECT_EQ(over->Height, 100);
    // The canvas starts at (-100, -50), so its pixel (100, 50) is desktop position (0, 0), the
    // first one the later screen covers.
    EXPECT_EQ(PixelAt(*over, 100, 50), 0x44444444u);
    EXPECT_EQ(PixelAt(*over, 99, 50), 0x33333333u);

    const std::vector<CapturedScreen> one = {Filled(1920, 200, 4, 2, 0x55)};
    const auto single = ScreenCapture::Compose(one);
    ASSERT_TRUE(single);
    // A lone screen loses its offset too: the result is placed at 0, 0 and has no margin.
    EXPECT_EQ(*single, Filled(0, 0, 4, 2, 0x55));
}

TEST(ScreenCaptureTest, PositionsFarApartOrBadImagesAreRefused)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    // The span from the lowest to the highest position is 2^32, which wraps in 32-bit arithmetic
    // and could pass for a small canvas.
    const std::vector<CapturedScreen> far = {Filled(Min, Min, 2, 2, 1), Filled(Max - 1, Max - 1, 2, 2, 1)};
    EXPECT_FALSE(ScreenCapture::Compose(far));
    const std::vector<CapturedScreen> wide = {Filled(0, 0, 2, 2, 1), Filled(40'000, 0, 2, 2, 1)};
    EXPECT_FALSE(ScreenCapture::Compose(wide));
    const std::vector<CapturedScreen> square = {Filled(0, 0, 2, 2, 1), Filled(16'000, 16'000, 2, 2, 1)};
    EXPECT_FALSE(ScreenCapture::Compose(square));
    // Small screens far apart, within the side and pixel limits of their count: a canvas of hundreds of
    // megabytes for a few pixels.
    const std::vector<CapturedScreen> apart = {Filled(0, 0, 2, 2, 1), Filled(8'000, 4'000, 2, 2, 1)};
    EXPECT_FALSE(ScreenCapture::Compose(apart));
    const std::vector<CapturedScreen> corners = {Filled(0, 0, 2, 2, 1), Filled(16'382, 0, 2, 2, 1),
                                                 Filled(0, 8'702, 2, 2, 1), Filled(16'382, 8'702, 2, 2, 1)};
    EXPECT_FALSE(ScreenCapture::Compose(corners));
    // Four screens in a diagonal, each touching the next at a corner, fill a quarter of their canvas.
    std::vector<CapturedScreen> diagonal;
    for (std::int32_t i = 0; i < 4; ++i)
        diagonal.push_back(Filled(i * 640, i * 480, 640, 480, 1));
    // The canvas is 2560 x 1920, or 4,915,200 pixels, and the screens hold 1,228,800, exactly a
    // quarter, which is still accepted. One column more makes 4,917,120 pixels, and the same
    // screens fall just below a quarter.
    EXPECT_TRUE(ScreenCapture::Compose(diagonal));
    diagonal.back().X += 1;
    EXPECT_FALSE(ScreenCapture::Compose(diagonal));

    // Bad arguments throw, while a layout that is merely too spread out gives an empty result;
    // callers have to handle both.
    EXPECT_THROW(ScreenCapture::Compose({}), Tarnivex::Core::ArgumentError);
    std::vector<CapturedScreen> shortBytes = {Filled(0, 0, 4, 4, 1), Filled(4, 0, 4, 4, 1)};
    // A 4 x 4 screen needs 64 bytes; this one keeps 60, one pixel short.
    shortBytes[1].Bgra.chop(4);
    EXPECT_THROW(ScreenCapture::Compose(shortBytes), Tarnivex::Core::ArgumentError);
}

TEST(ScreenCaptureTest, FileNameDropsWhatAFileNameCannotHold)
{
    Tarnivex::Localization::ConsoleTexts::Register();
    // The word at the front of the name is localized, so the texts and the language must be set
    // before the English names below can match.
    Tarnivex::Localization::CurrentLanguage::Apply(Tarnivex::Localization::AppLanguage::English());
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(ScreenCapture::FileName(u"PC:01/test"_qs, time),
              u"Screenshot PC01test 2026-03-04 05-06-07.png"_qs);
    // When nothing of the name survives, its separating space goes too, so no double space is
    // left.
    EXPECT_EQ(ScreenCapture::FileName(u" \x01<>|?*\u0085 "_qs, time),
              u"Screenshot 2026-03-04 05-06-07.png"_qs);
    EXPECT_EQ(ScreenCapture::FileName(QString(), time), u"Screenshot 2026-03-04 05-06-07.png"_qs);
    EXPECT_EQ(ScreenCapture::FileName(u"  Büro\\PC\x7F "_qs, time),
              u"Screenshot BüroPC 2026-03-04 05-06-07.png"_qs);
}

TEST(ScreenRefreshTest, ReopensOnceWhenTheImageIsThreeSecondsLate)
{
    ScreenRefresh refresh;
    EXPECT_FALSE(refresh.ShouldReopen(100'000));
    refresh.Request(0);
    EXPECT_EQ(refresh.Pending, 1);
    refresh.Request(10'000);
    refresh.ImageShown(9'999); // shown before the request: still pending
    // The request at 0 would be long overdue by now; the wait runs from the latest request, at
    // 10'000, and 2'999 ms are not yet enough.
    EXPECT_FALSE(refresh.ShouldReopen(12'999));
    EXPECT_TRUE(refresh.ShouldReopen(13'000));
    // The reopen was already reported at 13'000, and one request reports it only once.
    EXPECT_FALSE(refresh.ShouldReopen(14'000));

    refresh.Request(20'000);
    refresh.ImageShown(20'500);
    EXPECT_FALSE(refresh.ShouldReopen(30'000));
}

TEST(TechnicianKeysTest, SwapTurnsMetaIntoControl)
{
    EXPECT_EQ(TechnicianKeys::ForRemote(u"MetaLeft"_qs, false), u"MetaLeft"_qs);
    EXPECT_EQ(TechnicianKeys::ForRemote(u"MetaLeft"_qs, true), u"ControlLeft"_qs);
    EXPECT_EQ(TechnicianKeys::ForRemote(u"MetaRight"_qs, true), u"ControlRight"_qs);
    // The mapping goes one way: Control stays Control, so with the swap on both keys reach the
    // remote side as Control.
    EXPECT_EQ(TechnicianKeys::ForRemote(u"ControlLeft"_qs, true), u"ControlLeft"_qs);
    EXPECT_EQ(TechnicianKeys::ForRemote(u"KeyA"_qs, true), u"KeyA"_qs);
}

TEST(LinkRetryTest, DelaysGrowToThirtySeconds)
{
    // The lowest value has to be clamped before anything is subtracted from it, or the attempt
    // number would overflow.
    EXPECT_EQ(LinkRetry::Delay(std::numeric_limits<std::int32_t>::min()), Ticks(2s));
    EXPECT_EQ(LinkRetry::Delay(-5), Ticks(2s));
    EXPECT_EQ(LinkRetry::Delay(0), Ticks(2s));
    EXPECT_EQ(LinkRetry::Delay(1), Ticks(2s));
    EXPECT_EQ(LinkRetry::Delay(2), Ticks(5s));
    EXPECT_EQ(LinkRetry::Delay(3), Ticks(15s));
    EXPECT_EQ(LinkRetry::Delay(4), Ticks(30s));
    EXPECT_EQ(LinkRetry::Delay(100), Ticks(30s));
    EXPECT_EQ(LinkRetry::Delay(std::numeric_limits<std::int32_t>::max()), Ticks(30s));
}

// Stands for a more specific API error. It is expected to be retried, so a handler that refuses
// whatever it catches as AppApiException would be too broad.
class DerivedApiException : public Tarnivex::Server::AppApiException {
public:
    DerivedApiException() : AppApiException(409, Tarnivex::Server::ApiProblem{}) {}
};

// The opposite case: a subclass of NotSupportedError is refused just like its base.
class PlatformNotSupported : public Tarnivex::Core::NotSupportedError {
public:
    PlatformNotSupported() : Tarnivex::Core::NotSupportedError("platform") {}
};

TEST(LinkRetryTest, OnlyRefusalsAndUnsupportedWorkAreNotRetried)
{
    using namespace Tarnivex;
    // No exception at all counts as retryable. It has to be tested first, since rethrowing a null
    // exception_ptr is undefined.
    EXPECT_TRUE(LinkRetry::ShouldRetry(nullptr));
    EXPECT_FALSE(
        LinkRetry::ShouldRetry(std::make_exception_ptr(Server::AppApiException(403, Server::ApiProblem{}))));
    EXPECT_FALSE(LinkRetry::ShouldRetry(std::make_exception_ptr(Server::ClientOutdatedException())));
    EXPECT_TRUE(LinkRetry::ShouldRetry(std::make_exception_ptr(DerivedApiException())));
    EXPECT_TRUE(LinkRetry::ShouldRetry(
        std::make_exception_ptr(Server::ServerUnavailableException(u"busy"_qs, std::nullopt, 503))));
    EXPECT_FALSE(
        LinkRetry::ShouldRetry(std::make_exception_ptr(Tarnivex::Core::NotSupportedError("no decoder"))));
    EXPECT_FALSE(LinkRetry::ShouldRetry(std::make_exception_ptr(PlatformNotSupported())));
    EXPECT_FALSE(LinkRetry::ShouldRetry(std::make_exception_ptr(Contracts::JsonNotSupportedError("type"))));
    EXPECT_TRUE(LinkRetry::ShouldRetry(
        std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::timed_out)))));
    EXPECT_TRUE(LinkRetry::ShouldRetry(std::make_exception_ptr(std::ios_base::failure("read"))));
    // Not a std::exception, so only a catch-all handler sees it; unknown failures are retried by
    // default.
    EXPECT_TRUE(LinkRetry::ShouldRetry(std::make_exception_ptr(42)));
}

} // namespace
