/*
 * Keeps receipts for partly received files for a limited time and deletes the part files of those
 * that are not taken back. Keep stamps the expiry and gets the sweep timer going, Take hands a
 * receipt out once, and Sweep removes what has run out. The map, the timer and the flags are
 * shared under lock_; doomed receipts are collected under it and their files deleted after it is
 * released, so slow disk work does not block other callers.
 */
#include "PartialReceipts.h"

#include "core/PostToMain.h"
#include "core/Trace.h"

#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace Tarnivex::Transport::Files {

// A failed deletion is only traced, so DeleteAll goes on with the next receipt. bad_alloc is
// caught first because it derives from std::exception and would otherwise be swallowed.
void PartialReceipt::Delete() const
{
    try {
        RunInScope(Scope, [&] { RemoveFile(PartPath); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        Core::Trace(QStringLiteral("Fichier partiel non supprimé : ") + QString::fromStdString(e.what()));
    }
}

PartialReceipts::PartialReceipts() : PartialReceipts(std::chrono::hours(1), Core::TimeSource::System()) {}

PartialReceipts::PartialReceipts(std::chrono::milliseconds lifetime, Core::TimeSource& clock)
    : lifetime_(lifetime), clock_(clock), home_(std::make_unique<QObject>())
{
    if (lifetime <= std::chrono::milliseconds::zero()) {
        throw std::out_of_range("lifetime");
    }
}

PartialReceipts::~PartialReceipts()
{
    Dispose();
    *alive_ = false;
}

void PartialReceipts::DeleteAll(const std::vector<PartialReceipt>& receipts)
{
    for (const PartialReceipt& receipt : receipts) {
        receipt.Delete();
    }
}

void PartialReceipts::Keep(PartialReceipt receipt)
{
    std::vector<PartialReceipt> doomed;
    {
        std::lock_guard guard(lock_);
        if (disposed_) {
            doomed.push_back(std::move(receipt));
        } else {
            // A receipt with the same id is replaced, and the older one's part file is deleted.
            if (auto it = receipts_.find(receipt.Id); it != receipts_.end()) {
                doomed.push_back(it->second);
                receipts_.erase(it);
            }
            receipt.Expires = clock_.GetUtcNow().addMSecs(lifetime_.count());
            receipts_.emplace(receipt.Id, std::move(receipt));
            // All receipts get the same lifetime, so the earliest expiry normally belongs to the
            // one kept longest.
            while (receipts_.size() > MaxReceipts) {
                auto earliest =
                    std::min_element(receipts_.begin(), receipts_.end(), [](const auto& a, const auto& b) {
                        return a.second.Expires < b.second.Expires;
                    });
                doomed.push_back(earliest->second);
                receipts_.erase(earliest);
            }
            EnsureTimerLocked();
        }
    }
    DeleteAll(doomed);
}

std::optional<PartialReceipt> PartialReceipts::Take(const QUuid& id)
{
    std::optional<PartialReceipt> expired;
    {
        std::lock_guard guard(lock_);
        auto it = receipts_.find(id);
        if (it == receipts_.end()) {
            return std::nullopt;
        }
        PartialReceipt receipt = std::move(it->second);
        receipts_.erase(it);
        // A receipt is expired at the exact moment of Expires, as in Sweep. One returned here
        // keeps its part file, which is now the caller's to use or delete.
        if (clock_.GetUtcNow() < receipt.Expires) {
            return receipt;
        }
        expired = std::move(receipt);
    }
    expired->Delete();
    return std::nullopt;
}

void PartialReceipts::Sweep()
{
    std::vector<PartialReceipt> doomed;
    {
        std::lock_guard guard(lock_);
        const QDateTime now = clock_.GetUtcNow();
        for (auto it = receipts_.begin(); it != receipts_.end();) {
            if (it->second.Expires <= now) {
                doomed.push_back(std::move(it->second));
                it = receipts_.erase(it);
            } else {
                ++it;
            }
        }
        if (receipts_.empty()) {
            timerWanted_ = false;
            timer_.reset();
        } else {
            StartTimerLocked();
        }
    }
    DeleteAll(doomed);
}

void PartialReceipts::DiscardAll()
{
    std::vector<PartialReceipt> doomed;
    {
        std::lock_guard guard(lock_);
        for (auto& [id, receipt] : receipts_) {
            doomed.push_back(std::move(receipt));
        }
        receipts_.clear();
        timerWanted_ = false;
        timer_.reset();
    }
    DeleteAll(doomed);
}

void PartialReceipts::Dispose()
{
    {
        std::lock_guard guard(lock_);
        // Set before discarding: a Keep that comes in between then deletes its receipt instead of
        // storing it.
        disposed_ = true;
    }
    DiscardAll();
}

std::size_t PartialReceipts::Count() const
{
    std::lock_guard guard(lock_);
    return receipts_.size();
}

bool PartialReceipts::SweepTimerRunning() const
{
    std::lock_guard guard(lock_);
    // Can be true before the timer exists, while its start is still posted to the main thread.
    return timerWanted_;
}

// The caller holds lock_. timerWanted_ is set at once, so further calls do not post a second
// start.
void PartialReceipts::EnsureTimerLocked()
{
    if (timerWanted_) {
        return;
    }
    timerWanted_ = true;
    if (QThread::currentThread() == home_->thread()) {
        StartTimerLocked();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    Core::PostToMain(home_.get(), [this, alive] {
        if (alive.expired()) {
            return;
        }
        std::lock_guard guard(lock_);
        // Checked again because DiscardAll may have cleared the wish since, or a later Keep may
        // already have started the timer.
        if (timerWanted_ && !timer_) {
            StartTimerLocked();
        }
    });
}

void PartialReceipts::StartTimerLocked()
{
    // The sweep comes back every period while receipts remain.
    const auto period = std::min<std::chrono::milliseconds>(lifetime_, std::chrono::seconds(60));
    std::weak_ptr<bool> alive = alive_;
    timer_ = clock_.StartTimer(period, [this, alive] {
        if (!alive.expired()) {
            Sweep();
        }
    });
}

} // namespace Tarnivex::Transport::Files
