/*
 * Keeps the camera list and the stored choice in step with the cameras present. A refresh lists
 * the devices on a pool thread, then rebuilds the entries around the stored camera and selects it
 * again. The same setter serves the user and the refresh; a flag marks the refresh, so that only a
 * user's choice changes the stored camera. A second flag stops refreshes from overlapping, and an
 * owner watch covers the page going away during the wait.
 */
#include "app/options/CameraOptionsViewModel.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"

#include "localization/MediaTexts.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

namespace Tarnivex::App {
namespace {

using Media::Video::CameraChoice;
using Media::Video::CameraChoices;
using Media::Video::CameraDevice;

// Runs in the initializer list, so a null store throws before current_ is loaded through it.
const std::shared_ptr<const CameraOptionsStore>&
Checked(const std::shared_ptr<const CameraOptionsStore>& store)
{
    if (!store)
        throw Core::ArgumentError("store");
    return store;
}

// Listing blocks on device I/O: it runs on the thread pool and the caller awaits its outcome.
QFuture<std::vector<CameraDevice>> ListOnWorker(const CameraService& cameras)
{
    // QPromise can only be moved, so it is shared to let the pool's copyable task hold it.
    auto promise = std::make_shared<QPromise<std::vector<CameraDevice>>>();
    QFuture<std::vector<CameraDevice>> future = promise->future();
    // The service is captured by reference and must outlive the running task, even if the page is
    // gone by then.
    QThreadPool::globalInstance()->start([&cameras, promise] {
        promise->start();
        try {
            promise->addResult(cameras.List());
        } catch (...) {
            // Carries the failure to the awaiting coroutine; it must not escape on the pool
            // thread.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace

CameraOptionsViewModel::CameraOptionsViewModel(std::shared_ptr<const CameraOptionsStore> store,
                                               CameraService& cameras, Core::TimeSource& time,
                                               QObject* parent)
    : Core::ViewModelBase(parent), store_(Checked(store)), cameras_(cameras),
      timer_(time, [this] { return RefreshAsync(); }), canChoose_(cameras.IsSupported()),
      current_(store_->Load())
{
    cameras_.Prefer(current_.Id());
    // No camera has been listed yet: this lets the stored choice be shown before the first
    // refresh.
    choices_.Replace(CameraChoices::Build(std::vector<CameraDevice>(), current_.Id(), current_.Name()));
    updating_ = true;
    SetSelected(OptionalOf(CameraChoices::Selected(choices_.Entries(), current_.Id())));
    updating_ = false;
}

CameraOptionsViewModel::~CameraOptionsViewModel() = default;

QCoro::Task<> CameraOptionsViewModel::RefreshAsync()
{
    if (!canChoose_ || refreshing_)
        co_return;
    // Set before the wait, so a timer tick that arrives during a slow listing returns at once.
    refreshing_ = true;
    const Core::OwnerWatch owner(this);
    std::vector<CameraDevice> cameras;
    try {
        std::vector<CameraDevice> listed = co_await ListOnWorker(cameras_);
        cameras = std::move(listed);
    } catch (...) {
        // The flag is a member, so it may be touched only while the page still exists.
        if (!owner.Gone())
            refreshing_ = false;
        throw;
    }
    // The page may have gone while the cameras were listed.
    if (owner.Gone())
        co_return;
    try {
        // current_ is read after the wait, so a camera chosen during the listing is the one kept.
        auto entries = CameraChoices::Build(cameras, current_.Id(), current_.Name());
        updating_ = true;
        Fill(std::move(entries));
        SetSelected(OptionalOf(CameraChoices::Selected(choices_.Entries(), current_.Id())));
    } catch (...) {
        updating_ = false;
        refreshing_ = false;
        throw;
    }
    updating_ = false;
    refreshing_ = false;
}

void CameraOptionsViewModel::Fill(std::vector<CameraChoice> entries)
{
    if (!choices_.Replace(std::move(entries)))
        return;
    Q_EMIT choicesChanged();
    // The view's position of the selection moved with the list.
    Q_EMIT selectedChanged();
}

void CameraOptionsViewModel::SetSelected(const std::optional<CameraChoice>& value)
{
    if (!choices_.Select(value))
        return;
    const std::optional<CameraChoice>& selected = choices_.Selected();
    // An entry with the same id but a new label, such as a camera now marked unplugged, updates
    // the view without being saved again.
    if (!updating_ && selected && !SameId(selected->Id, current_.Id())) {
        const QString& id = selected->Id;
        current_ = Contracts::CameraOptions(id, id.isNull() ? QString() : selected->Label);
        cameras_.Prefer(current_.Id());
        store_->Save(current_);
    }
    Q_EMIT selectedChanged();
    Q_EMIT warningChanged();
    Q_EMIT hasWarningChanged();
}

QString CameraOptionsViewModel::Warning() const
{
    // Null means no warning: HasWarning tests for null, not for empty.
    return choices_.IsSelectedUnplugged() ? Localization::MediaTexts::CameraUnpluggedWarning() : QString();
}

} // namespace Tarnivex::App
