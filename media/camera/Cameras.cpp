#include "media/camera/Cameras.h"

#include "core/Trace.h"
#include "localization/MediaTexts.h"
#include "media/camera/V4l2Camera.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <ostream>

namespace Tarnivex::Media::Video {
namespace {

struct Preference {
    std::mutex Mutex;
    QString Id;
    std::list<std::shared_ptr<std::function<void()>>> Listeners;
};

Preference& Shared()
{
    static Preference preference;
    return preference;
}

bool SameId(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const CameraDevice& device)
{
    return out << "CameraDevice { Id = " << device.Id.toStdString()
               << ", Name = " << device.Name.toStdString() << " }";
}

std::ostream& operator<<(std::ostream& out, const CameraFrame& frame)
{
    return out << "CameraFrame { Width = " << frame.Width << ", Height = " << frame.Height
               << ", Format = " << (frame.Format == CameraPixelFormat::I420 ? "I420" : "Nv12")
               << ", Length = " << frame.Length << " }";
}

std::vector<CameraDevice> Cameras::List(CameraSystem& system)
{
    try {
        return V4l2Camera::List(system);
    } catch (const CameraUnavailableException& e) {
        Core::Trace(QStringLiteral("Liste des caméras indisponible : ") + QString::fromStdString(e.what()));
        return {};
    }
}

QString Cameras::PreferredId()
{
    auto& shared = Shared();
    std::lock_guard lock(shared.Mutex);
    return shared.Id;
}

void Cameras::Prefer(const QString& id)
{
    auto& shared = Shared();
    const QString next = id.isEmpty() ? QString() : id;
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    {
        std::lock_guard lock(shared.Mutex);
        if (SameId(shared.Id, next))
            return;
        shared.Id = next;
        listeners.assign(shared.Listeners.begin(), shared.Listeners.end());
    }
    for (const auto& listener : listeners)
        (*listener)();
}

std::shared_ptr<void> Cameras::OnPreferenceChanged(std::function<void()> listener)
{
    auto& shared = Shared();
    auto entry = std::make_shared<std::function<void()>>(std::move(listener));
    {
        std::lock_guard lock(shared.Mutex);
        shared.Listeners.push_back(entry);
    }
    return std::shared_ptr<void>(nullptr, [entry](void*) {
        auto& preference = Shared();
        std::lock_guard lock(preference.Mutex);
        preference.Listeners.remove(entry);
    });
}

std::unique_ptr<ICameraCapture> Cameras::Open(CameraFrameHandler onFrame, CameraSystem& system)
{
    if (!onFrame)
        throw std::invalid_argument("onFrame");
    return std::make_unique<V4l2Camera>(std::move(onFrame), PreferredId(), system);
}

std::vector<CameraChoice> CameraChoices::Build(const std::vector<CameraDevice>& cameras,
                                               const QString& storedId, const QString& storedName)
{
    using Localization::MediaTexts;
    std::vector<CameraChoice> choices;
    choices.reserve(cameras.size() + 2);
    choices.push_back(CameraChoice{QString(), MediaTexts::CameraAutomatic(), false});
    for (const auto& camera : cameras)
        choices.push_back(CameraChoice{camera.Id, camera.Name, false});
    const bool present = std::any_of(cameras.begin(), cameras.end(),
                                     [&](const CameraDevice& camera) { return SameId(camera.Id, storedId); });
    if (!storedId.isNull() && !present) {
        const QString name = storedName.isNull() ? MediaTexts::CameraChosen() : storedName;
        choices.push_back(CameraChoice{storedId, MediaTexts::CameraUnplugged(name), true});
    }
    return choices;
}

const CameraChoice* CameraChoices::Selected(const std::vector<CameraChoice>& choices, const QString& storedId)
{
    for (const auto& choice : choices)
        if (SameId(choice.Id, storedId))
            return &choice;
    return choices.empty() ? nullptr : &choices.front();
}

} // namespace Tarnivex::Media::Video
