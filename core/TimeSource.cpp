/*
 * Supplies the real clock and timers, converts tick spans to clock units and formats spans as
 * text. The system source reads steady_clock for timestamps and starts a one-shot QTimer per
 * request, whose handle stops it on destruction. The conversion asks the source for its frequency,
 * so it also works for a source that counts in another unit.
 */
#include "TimeSource.h"

#include <QTimer>

#include <limits>

namespace Tarnivex::Core {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::nanoseconds delay, std::function<void()> fire) : timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        // Adding 999 µs before the truncating cast rounds up: 1.2 ms becomes 2 ms, while 5 ms
        // stays 5 ms.
        timer_->start(
            std::chrono::duration_cast<std::chrono::milliseconds>(delay + std::chrono::microseconds(999)));
    }
    // The handle may be dropped from inside the timer's own signal: let the event loop delete it.
    ~QtTimerHandle() override
    {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SystemTimeSource final : public TimeSource {
public:
    std::int64_t GetTimestamp() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch().count();
    }
    std::int64_t TimestampFrequency() const override
    {
        using period = std::chrono::steady_clock::period;
        return period::den / period::num;
    }
    QDateTime GetUtcNow() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                            std::function<void()> fire) override
    {
        return std::make_unique<QtTimerHandle>(delay, std::move(fire));
    }
};

} // namespace

std::int64_t TimeSource::ToTimestampUnits(Ticks span) const
{
    const auto frequency = static_cast<long double>(TimestampFrequency());
    // Floating point keeps the product from overflowing. At 1,000,000,000 units per second, 5 s is
    // 50,000,000 ticks and gives 5,000,000,000 units.
    const long double units = static_cast<long double>(span.count()) * frequency / 10'000'000.0L;
    // The limit may round up to 2^63 in floating point, so equality saturates too; casting that
    // value back would be undefined.
    if (units >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (units <= static_cast<long double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(units);
}

TimeSource& TimeSource::System()
{
    static SystemTimeSource instance;
    return instance;
}

QString FormatSpan(Ticks span)
{
    const bool negative = span.count() < 0;
    std::int64_t ticks = negative ? -span.count() : span.count();
    const std::int64_t days = ticks / (86'400LL * 10'000'000);
    // Whole days are taken out first, which keeps the hours below 24: 937,845,000,000 ticks give
    // "1.02:03:04.5000000".
    ticks %= 86'400LL * 10'000'000;
    const int hours = static_cast<int>(ticks / (3'600LL * 10'000'000));
    const int minutes = static_cast<int>(ticks / (60LL * 10'000'000) % 60);
    const int seconds = static_cast<int>(ticks / 10'000'000 % 60);
    const int fraction = static_cast<int>(ticks % 10'000'000);
    QString text = negative ? u"-"_qs : QString();
    if (days)
        text += QString::number(days) + u"."_qs;
    text += u"%1:%2:%3"_qs.arg(hours, 2, 10, QChar(u'0'))
                .arg(minutes, 2, 10, QChar(u'0'))
                .arg(seconds, 2, 10, QChar(u'0'));
    // Padding to seven digits keeps the place value: 5,000 ticks print as ".0005000".
    if (fraction)
        text += u".%1"_qs.arg(fraction, 7, 10, QChar(u'0'));
    return text;
}

} // namespace Tarnivex::Core
