#include "media/camera/V4l2Camera.h"

#include "core/Trace.h"
#include "media/camera/CameraPixels.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include <pthread.h>

namespace Tarnivex::Media::Video {
namespace {

static_assert(VIDIOC_QUERYCAP == 0x80685600);
static_assert(VIDIOC_ENUM_FMT == 0xc0405602);
static_assert(VIDIOC_S_FMT == 0xc0d05605);
static_assert(VIDIOC_G_PARM == 0xc0cc5615);
static_assert(VIDIOC_S_PARM == 0xc0cc5616);
static_assert(VIDIOC_REQBUFS == 0xc0145608);
static_assert(VIDIOC_QUERYBUF == 0xc0585609);
static_assert(VIDIOC_QBUF == 0xc058560f);
static_assert(VIDIOC_DQBUF == 0xc0585611);
static_assert(VIDIOC_STREAMON == 0x40045612);
static_assert(VIDIOC_STREAMOFF == 0x40045613);
static_assert(V4L2_PIX_FMT_YUYV == 0x56595559);

constexpr int TargetWidth = 640;
constexpr int TargetHeight = 480;
constexpr unsigned BufferCount = 4;
constexpr int FirstFrameMs = 10000;
constexpr int PollMs = 200;
constexpr auto JoinLimit = std::chrono::seconds(2);

// The number after "video", digits only; -1 when the name is not a video node.
long long NodeNumber(const std::string& name)
{
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0)
        return -1;
    long long number = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
        if (number > 1'000'000'000)
            return -1;
    }
    return number;
}

QString ErrnoText(int error)
{
    return QString::number(error);
}

void Check(int result, const char* name)
{
    if (result >= 0)
        return;
    const int error = -result;
    const QString request = QString::fromLatin1(name);
    switch (error) {
    case EPERM:
    case EACCES:
        throw CameraUnavailableException(CameraProblem::AccessDenied,
                                         request + QStringLiteral(" : accès refusé"));
    case ENOENT:
    case ENODEV:
        throw CameraUnavailableException(CameraProblem::NoCamera, request + QStringLiteral(" : débranchée"));
    case EBUSY:
        throw CameraUnavailableException(CameraProblem::Busy, request + QStringLiteral(" : occupée"));
    default:
        throw CameraUnavailableException(CameraProblem::Unavailable,
                                         request + QStringLiteral(" : erreur ") + ErrnoText(error));
    }
}

} // namespace

struct V4l2Camera::Capture {
    struct Mapping {
        void* Address = nullptr;
        std::size_t Length = 0;
    };

    Capture(CameraSystem& system, CameraFrameHandler onFrame) : System(system), OnFrame(std::move(onFrame)) {}
    ~Capture() { Release(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool SupportsYuyv(int fd);
    void Configure();
    void MapBuffers();
    bool WaitForFrame(int milliseconds);
    void Run();
    void Fault(std::exception_ptr error);
    void Release();
    void StreamOff();

    CameraSystem& System;
    const CameraFrameHandler OnFrame;
    int Fd = -1;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    int Step = 1;
    int OutputWidth = 0;
    int OutputHeight = 0;
    std::vector<Mapping> Buffers;
    std::vector<std::uint8_t> Output;
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Running = false;
    CameraFaultHandler OnFault;
    std::exception_ptr FaultError;
    bool FaultTold = false;
};

std::vector<CameraNode> V4l2Camera::Nodes(CameraSystem& system)
{
    std::vector<std::string> names;
    const int listed = system.DeviceNames(names);
    if (listed < 0)
        throw CameraUnavailableException(CameraProblem::NoCamera,
                                         QString::fromStdString(std::strerror(-listed)));
    std::vector<std::pair<long long, std::string>> numbered;
    for (const auto& name : names)
        if (const long long number = NodeNumber(name); number >= 0)
            numbered.emplace_back(number, "/dev/" + name);
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::string, std::string> links;
    for (const char* folder : {"/dev/v4l/by-id", "/dev/v4l/by-path"})
        for (const auto& [target, link] : system.Links(folder))
            links.emplace(target, link);

    std::vector<CameraNode> nodes;
    for (const auto& [number, path] : numbered) {
        const auto link = links.find(path);
        nodes.push_back(CameraNode{QString::fromStdString(path),
                                   QString::fromStdString(link != links.end() ? link->second : path)});
    }
    return nodes;
}

CameraQuery V4l2Camera::QueryCamera(CameraSystem& system, int fd)
{
    v4l2_capability capability{};
    if (system.Ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0)
        return {};
    const std::uint32_t set = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                                    : capability.capabilities;
    if ((set & V4L2_CAP_VIDEO_CAPTURE) == 0 || (set & V4L2_CAP_STREAMING) == 0)
        return {};
    const char* card = reinterpret_cast<const char*>(capability.card);
    const auto length = static_cast<qsizetype>(strnlen(card, sizeof capability.card));
    QString name = QString::fromUtf8(card, length);
    if (name.isEmpty())
        name = QStringLiteral("Caméra");
    return CameraQuery{true, name};
}

std::vector<CameraDevice> V4l2Camera::List(CameraSystem& system)
{
    struct Kept {
        QString Id;
        QString Name;
        QString Path;
    };
    std::vector<Kept> kept;
    for (const auto& node : Nodes(system)) {
        const int fd = system.Open(node.Path.toStdString());
        if (fd < 0)
            continue;
        const CameraQuery query = QueryCamera(system, fd);
        system.Close(fd);
        if (query.IsCamera)
            kept.push_back(Kept{node.Id, query.Name, node.Path});
    }
    std::vector<CameraDevice> devices;
    for (const auto& entry : kept) {
        const auto same = std::count_if(kept.begin(), kept.end(),
                                        [&](const Kept& other) { return other.Name == entry.Name; });
        devices.push_back(CameraDevice{entry.Id, same >= 2 ? entry.Name + QStringLiteral(" (") + entry.Path +
                                                                 QStringLiteral(")")
                                                           : entry.Name});
    }
    return devices;
}

V4l2Camera::V4l2Camera(CameraFrameHandler onFrame, const QString& preferredId, CameraSystem& system)
{
    if (!onFrame)
        throw std::invalid_argument("onFrame");
    capture_ = std::make_shared<Capture>(system, std::move(onFrame));
    Capture& capture = *capture_;
    auto nodes = Nodes(system);
    if (!preferredId.isNull()) {
        const auto preferred = std::find_if(nodes.begin(), nodes.end(),
                                            [&](const CameraNode& node) { return node.Id == preferredId; });
        if (preferred != nodes.end())
            nodes = {*preferred};
    }
    std::optional<CameraUnavailableException> remembered;
    for (const auto& node : nodes) {
        const int fd = system.Open(node.Path.toStdString());
        if (fd < 0) {
            const int error = -fd;
            if (!remembered && (error == EPERM || error == EACCES))
                remembered.emplace(CameraProblem::AccessDenied,
                                   node.Path + QStringLiteral(" : accès refusé"));
            else if (!remembered && error == EBUSY)
                remembered.emplace(CameraProblem::Busy, node.Path + QStringLiteral(" : occupée"));
            continue;
        }
        if (QueryCamera(system, fd).IsCamera) {
            if (capture.SupportsYuyv(fd)) {
                capture.Fd = fd;
                break;
            }
            if (!remembered)
                remembered.emplace(CameraProblem::FormatUnsupported,
                                   node.Path + QStringLiteral(" : pas de YUYV"));
        }
        system.Close(fd);
    }
    if (capture.Fd < 0) {
        if (remembered)
            throw *remembered;
        throw CameraUnavailableException(CameraProblem::NoCamera, QStringLiteral("aucune caméra"));
    }
    try {
        capture.Configure();
        capture.MapBuffers();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Check(system.Ioctl(capture.Fd, VIDIOC_STREAMON, &type), "VIDIOC_STREAMON");
        if (!capture.WaitForFrame(FirstFrameMs))
            throw CameraUnavailableException(CameraProblem::Unavailable,
                                             QStringLiteral("la caméra n'envoie aucune image"));
        capture.Output.assign(static_cast<std::size_t>(capture.OutputWidth) *
                                  static_cast<std::size_t>(capture.OutputHeight) * 3 / 2,
                              0);
        outputWidth_ = capture.OutputWidth;
        outputHeight_ = capture.OutputHeight;
        capture.Running = true;
        thread_ = std::thread([held = capture_] { held->Run(); });
    } catch (...) {
        capture.Running = false;
        capture.Release();
        throw;
    }
}

V4l2Camera::~V4l2Camera()
{
    Dispose();
}

bool V4l2Camera::Capture::SupportsYuyv(int fd)
{
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (System.Ioctl(fd, VIDIOC_ENUM_FMT, &description) < 0)
            return false;
        if (description.pixelformat == V4L2_PIX_FMT_YUYV)
            return true;
    }
    return false;
}

void V4l2Camera::Capture::Configure()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = TargetWidth;
    format.fmt.pix.height = TargetHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    Check(System.Ioctl(Fd, VIDIOC_S_FMT, &format), "VIDIOC_S_FMT");
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
        throw CameraUnavailableException(CameraProblem::FormatUnsupported,
                                         QStringLiteral("YUYV refusé par la caméra"));
    // Sizes beyond what any camera gives are refused as unusable rather than overflowing the arithmetic.
    const std::uint32_t width = std::min<std::uint32_t>(format.fmt.pix.width, 1u << 15);
    const std::uint32_t height = std::min<std::uint32_t>(format.fmt.pix.height, 1u << 15);
    Width = static_cast<int>(width);
    Height = static_cast<int>(height);
    Stride =
        std::max(static_cast<int>(std::min<std::uint32_t>(format.fmt.pix.bytesperline, 1u << 17)), 2 * Width);

    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (System.Ioctl(Fd, VIDIOC_G_PARM, &parameters) >= 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0) {
        parameters.parm.capture.timeperframe.numerator = 1;
        parameters.parm.capture.timeperframe.denominator = 15;
        System.Ioctl(Fd, VIDIOC_S_PARM, &parameters);
    }

    Step = Width <= TargetWidth ? 1 : (Width + TargetWidth - 1) / TargetWidth;
    OutputWidth = (Width / Step) & ~1;
    OutputHeight = (Height / Step) & ~1;
    if (OutputWidth == 0 || OutputHeight == 0)
        throw CameraUnavailableException(CameraProblem::FormatUnsupported,
                                         QStringLiteral("image de %1 × %2").arg(Width).arg(Height));
}

void V4l2Camera::Capture::MapBuffers()
{
    v4l2_requestbuffers request{};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Check(System.Ioctl(Fd, VIDIOC_REQBUFS, &request), "VIDIOC_REQBUFS");
    if (request.count == 0)
        throw CameraUnavailableException(CameraProblem::Unavailable,
                                         QStringLiteral("aucun tampon de capture"));
    try {
        for (std::uint32_t index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            Check(System.Ioctl(Fd, VIDIOC_QUERYBUF, &buffer), "VIDIOC_QUERYBUF");
            int error = 0;
            void* address = System.Map(Fd, buffer.length, static_cast<long>(buffer.m.offset), error);
            if (address == nullptr)
                throw CameraUnavailableException(CameraProblem::Unavailable,
                                                 QStringLiteral("mmap : erreur ") + ErrnoText(error));
            Buffers.push_back(Mapping{address, buffer.length});
            Check(System.Ioctl(Fd, VIDIOC_QBUF, &buffer), "VIDIOC_QBUF");
        }
    } catch (...) {
        for (const auto& mapping : Buffers)
            System.Unmap(mapping.Address, mapping.Length);
        Buffers.clear();
        throw;
    }
}

bool V4l2Camera::Capture::WaitForFrame(int milliseconds)
{
    const int result = System.Poll(Fd, milliseconds);
    if (result > 0)
        return true;
    if (result == 0 || result == -EINTR)
        return false;
    throw CameraUnavailableException(CameraProblem::Unavailable,
                                     QStringLiteral("poll : erreur ") + ErrnoText(-result));
}

void V4l2Camera::Capture::Run()
{
    pthread_setname_np(pthread_self(), "Caméra (V4L2)");
    std::exception_ptr failure;
    try {
        while (!Stop.load()) {
            if (!WaitForFrame(PollMs))
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            const int taken = System.Ioctl(Fd, VIDIOC_DQBUF, &buffer);
            if (taken < 0) {
                const int error = -taken;
                if (error == EINTR || error == EAGAIN)
                    continue;
                const CameraProblem problem =
                    error == ENOENT || error == ENODEV ? CameraProblem::NoCamera : CameraProblem::Unavailable;
                throw CameraUnavailableException(problem,
                                                 QStringLiteral("VIDIOC_DQBUF : erreur ") + ErrnoText(error));
            }
            const Mapping& mapping = Buffers[buffer.index % Buffers.size()];
            const std::size_t used = buffer.bytesused == 0
                                         ? mapping.Length
                                         : std::min<std::size_t>(buffer.bytesused, mapping.Length);
            try {
                if (used >= static_cast<std::size_t>(Stride) * static_cast<std::size_t>(Height)) {
                    CameraPixels::YuyvToI420(static_cast<const std::uint8_t*>(mapping.Address), used, Stride,
                                             OutputWidth, OutputHeight, Step, Output.data(), Output.size());
                    OnFrame(CameraFrame{OutputWidth, OutputHeight, CameraPixelFormat::I420, Output.data(),
                                        Output.size()});
                }
            } catch (...) {
                System.Ioctl(Fd, VIDIOC_QBUF, &buffer);
                throw;
            }
            System.Ioctl(Fd, VIDIOC_QBUF, &buffer);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !Stop.load())
        Fault(failure);
    std::lock_guard lock(Mutex);
    Running = false;
    Ended.notify_all();
}

void V4l2Camera::Capture::Fault(std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromStdString(e.what());
    } catch (...) {
        message = QStringLiteral("erreur inconnue");
    }
    Core::Trace(QStringLiteral("Caméra arrêtée : ") + message);
    CameraFaultHandler handler;
    {
        std::lock_guard lock(Mutex);
        FaultError = error;
        if (!OnFault)
            return;
        FaultTold = true;
        handler = OnFault;
    }
    handler(error);
}

void V4l2Camera::SetFaulted(CameraFaultHandler handler)
{
    std::exception_ptr pending;
    {
        std::lock_guard lock(capture_->Mutex);
        capture_->OnFault = handler;
        if (capture_->FaultError && !capture_->FaultTold && handler) {
            capture_->FaultTold = true;
            pending = capture_->FaultError;
        }
    }
    if (pending)
        handler(pending);
}

void V4l2Camera::Capture::StreamOff()
{
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    System.Ioctl(Fd, VIDIOC_STREAMOFF, &type);
}

void V4l2Camera::Capture::Release()
{
    if (Fd < 0)
        return;
    StreamOff();
    for (const auto& mapping : Buffers)
        System.Unmap(mapping.Address, mapping.Length);
    Buffers.clear();
    System.Close(Fd);
    Fd = -1;
}

void V4l2Camera::Dispose()
{
    if (disposed_.exchange(true))
        return;
    Capture& capture = *capture_;
    capture.Stop.store(true);
    if (!thread_.joinable()) {
        capture.Release();
        return;
    }
    bool ended;
    {
        std::unique_lock lock(capture.Mutex);
        ended = capture.Ended.wait_for(lock, JoinLimit, [&] { return !capture.Running; });
    }
    if (ended) {
        thread_.join();
        capture.Release();
        return;
    }
    // The frame handler is stuck: stop the stream so that the thread's next request fails, and leave the
    // thread with the state it holds. The descriptor stays open with the mappings until the thread ends
    // and releases both: closed now, its number could go to the next camera opened while the thread
    // still queues buffers on it.
    capture.StreamOff();
    thread_.detach();
    Core::Trace(QStringLiteral("Caméra : le fil de capture ne s'est pas arrêté en 2 s ; il libère la caméra "
                               "en finissant."));
}

} // namespace Tarnivex::Media::Video
