/*
 * Captures pictures from a Video4Linux2 device and delivers them as I420 on a thread of its own.
 * The constructor picks a node that can stream YUYV, negotiates the format, maps and queues the
 * buffers, starts the stream and waits for a first picture before it starts the thread. Run then
 * dequeues a buffer, converts it into output_, calls the frame handler and queues the buffer again
 * until stop_ is set or an error ends it. The mutex guards running_ and the fault fields, which
 * Dispose and SetFaulted share with that thread. Calls through CameraSystem report failure as a
 * negative errno.
 */
#include "media/V4l2Camera.h"

#include "core/Trace.h"
#include "media/CameraPixels.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <new>

#include <pthread.h>

namespace Tarnivex::Media::Video {
namespace {

// A request number contains the size of its argument structure, 0x68 or 104 bytes for
// v4l2_capability here, so a build whose structures have another layout stops at these checks
// instead of sending requests the kernel would not recognise.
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
// Also bounds how long an idle capture thread takes to notice stop_.
constexpr int PollMs = 200;
constexpr auto JoinLimit = std::chrono::seconds(2);

// The number after "video", digits only; -1 when the name is not a video node.
long long NodeNumber(const std::string& name)
{
    // "video12" gives 12, while "video" and "video1x" give -1.
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0)
        return -1;
    long long number = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
        // Checked after each digit, so number * 10 cannot overflow however long the name is.
        if (number > 1'000'000'000)
            return -1;
    }
    return number;
}

QString ErrnoText(int error)
{
    return QString::number(error);
}

} // namespace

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
    // Sorting by number puts video2 before video10, which sorting by name would not.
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
    // device_caps describes this node alone, while capabilities covers the whole physical device.
    // Without the distinction, a node that carries no pictures could pass as a camera because a
    // sibling node captures.
    const std::uint32_t set = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                                    : capability.capabilities;
    if ((set & V4L2_CAP_VIDEO_CAPTURE) == 0 || (set & V4L2_CAP_STREAMING) == 0)
        return {};
    const char* card = reinterpret_cast<const char*>(capability.card);
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // not read past its end.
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
        // QueryCamera leaves the descriptor open, so it is closed here whatever the answer was.
        system.Close(fd);
        if (query.IsCamera)
            kept.push_back(Kept{node.Id, query.Name, node.Path});
    }
    std::vector<CameraDevice> devices;
    for (const auto& entry : kept) {
        // The count includes the entry itself, so 2 is the first value that means a repeated name.
        // Two cameras called "Cam" become "Cam (/dev/video0)" and "Cam (/dev/video2)". All nodes
        // must be collected before this can be decided.
        const auto same = std::count_if(kept.begin(), kept.end(),
                                        [&](const Kept& other) { return other.Name == entry.Name; });
        devices.push_back(CameraDevice{entry.Id, same >= 2 ? entry.Name + QStringLiteral(" (") + entry.Path +
                                                                 QStringLiteral(")")
                                                           : entry.Name});
    }
    return devices;
}

V4l2Camera::V4l2Camera(CameraFrameHandler onFrame, const QString& preferredId, CameraSystem& system)
    : system_(system), onFrame_(std::move(onFrame))
{
    if (!onFrame_)
        throw std::invalid_argument("onFrame");
    auto nodes = Nodes(system_);
    if (!preferredId.isNull()) {
        const auto preferred = std::find_if(nodes.begin(), nodes.end(),
                                            [&](const CameraNode& node) { return node.Id == preferredId; });
        // A preferred camera that is present becomes the sole candidate, so its failure is
        // reported rather than another camera being opened. If it is absent, every node is tried.
        if (preferred != nodes.end())
            nodes = {*preferred};
    }
    // Holds the first telling failure, to be thrown if no node can be used. Later failures do not
    // replace it, and other open errors are not kept.
    std::optional<CameraUnavailableException> remembered;
    for (const auto& node : nodes) {
        const int fd = system_.Open(node.Path.toStdString());
        if (fd < 0) {
            const int error = -fd;
            if (!remembered && (error == EPERM || error == EACCES))
                remembered.emplace(CameraProblem::AccessDenied,
                                   node.Path + QStringLiteral(" : accès refusé"));
            else if (!remembered && error == EBUSY)
                remembered.emplace(CameraProblem::Busy, node.Path + QStringLiteral(" : occupée"));
            continue;
        }
        if (QueryCamera(system_, fd).IsCamera) {
            if (SupportsYuyv(fd)) {
                fd_ = fd;
                // Leaving the loop here skips the Close below, so fd_ stays open and belongs to
                // this object.
                break;
            }
            if (!remembered)
                remembered.emplace(CameraProblem::FormatUnsupported,
                                   node.Path + QStringLiteral(" : pas de YUYV"));
        }
        system_.Close(fd);
    }
    if (fd_ < 0) {
        if (remembered)
            throw *remembered;
        throw CameraUnavailableException(CameraProblem::NoCamera, QStringLiteral("aucune caméra"));
    }
    // From here on a failure must go through Release, because the destructor does not run for an
    // object whose constructor throws.
    try {
        Configure();
        MapBuffers();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Check(system_.Ioctl(fd_, VIDIOC_STREAMON, &type), "VIDIOC_STREAMON");
        if (!WaitForFrame(FirstFrameMs))
            throw CameraUnavailableException(CameraProblem::Unavailable,
                                             QStringLiteral("la caméra n'envoie aucune image"));
        // I420 takes a full plane of brightness and two quarter planes of colour: 640 × 480 × 3 /
        // 2 = 460,800 bytes.
        output_.assign(
            static_cast<std::size_t>(outputWidth_) * static_cast<std::size_t>(outputHeight_) * 3 / 2, 0);
        // Set before the thread exists; set afterwards, it could overwrite the false that a
        // quickly ending Run has stored, and Dispose would wait for nothing.
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        running_ = false;
        Release();
        throw;
    }
}

V4l2Camera::~V4l2Camera()
{
    Dispose();
}

bool V4l2Camera::SupportsYuyv(int fd)
{
    // The driver ends the list by failing the request. The bound of 64 stops the search if a
    // driver never does.
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (system_.Ioctl(fd, VIDIOC_ENUM_FMT, &description) < 0)
            return false;
        if (description.pixelformat == V4L2_PIX_FMT_YUYV)
            return true;
    }
    return false;
}

void V4l2Camera::Check(int result, const char* name) const
{
    if (result >= 0)
        return;
    // Turns the negative errno back into a positive one and sorts it into the problem kinds
    // callers distinguish; name tells which request failed.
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

void V4l2Camera::Configure()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = TargetWidth;
    format.fmt.pix.height = TargetHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    Check(system_.Ioctl(fd_, VIDIOC_S_FMT, &format), "VIDIOC_S_FMT");
    // The driver may accept the request and still change format and size, so everything below uses
    // the values it wrote back, not those asked for.
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
        throw CameraUnavailableException(CameraProblem::FormatUnsupported,
                                         QStringLiteral("YUYV refusé par la caméra"));
    // Sizes beyond what any camera gives are refused as unusable rather than overflowing the arithmetic.
    const std::uint32_t width = std::min<std::uint32_t>(format.fmt.pix.width, 1u << 15);
    const std::uint32_t height = std::min<std::uint32_t>(format.fmt.pix.height, 1u << 15);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // YUYV uses two bytes per pixel, so a row is never shorter than 2 * width_. For a width of
    // 640, a reported 0 becomes 1280, while a padded 1536 is kept.
    stride_ = std::max(static_cast<int>(std::min<std::uint32_t>(format.fmt.pix.bytesperline, 1u << 17)),
                       2 * width_);

    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current parameters are read first so that only the frame interval changes. Fifteen
    // pictures a second is a wish: a driver that refuses it keeps its own rate.
    if (system_.Ioctl(fd_, VIDIOC_G_PARM, &parameters) >= 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0) {
        parameters.parm.capture.timeperframe.numerator = 1;
        parameters.parm.capture.timeperframe.denominator = 15;
        system_.Ioctl(fd_, VIDIOC_S_PARM, &parameters);
    }

    // Rounds up so that the output never exceeds 640 pixels in width: 1280 gives step 2 and 1920
    // gives step 3. For 1280 × 720 the output is 640 × 360.
    step_ = width_ <= TargetWidth ? 1 : (width_ + TargetWidth - 1) / TargetWidth;
    // Clearing the lowest bit makes both sides even, as I420 stores one colour sample for each 2 ×
    // 2 block. A side of 1 becomes 0 and is refused below.
    outputWidth_ = (width_ / step_) & ~1;
    outputHeight_ = (height_ / step_) & ~1;
    if (outputWidth_ == 0 || outputHeight_ == 0)
        throw CameraUnavailableException(CameraProblem::FormatUnsupported,
                                         QStringLiteral("image de %1 × %2").arg(width_).arg(height_));
}

void V4l2Camera::MapBuffers()
{
    v4l2_requestbuffers request{};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Check(system_.Ioctl(fd_, VIDIOC_REQBUFS, &request), "VIDIOC_REQBUFS");
    if (request.count == 0)
        throw CameraUnavailableException(CameraProblem::Unavailable,
                                         QStringLiteral("aucun tampon de capture"));
    try {
        // The driver may grant another number of buffers than requested, so the loop follows the
        // count it wrote back.
        for (std::uint32_t index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            Check(system_.Ioctl(fd_, VIDIOC_QUERYBUF, &buffer), "VIDIOC_QUERYBUF");
            int error = 0;
            void* address = system_.Map(fd_, buffer.length, static_cast<long>(buffer.m.offset), error);
            if (address == nullptr)
                throw CameraUnavailableException(CameraProblem::Unavailable,
                                                 QStringLiteral("mmap : erreur ") + ErrnoText(error));
            buffers_.push_back(Mapping{address, buffer.length});
            // Each buffer is queued before streaming starts, so the driver has somewhere to put
            // the first pictures.
            Check(system_.Ioctl(fd_, VIDIOC_QBUF, &buffer), "VIDIOC_QBUF");
        }
    } catch (...) {
        for (const auto& mapping : buffers_)
            system_.Unmap(mapping.Address, mapping.Length);
        // Emptying the list keeps Release, which the constructor calls next, from unmapping the
        // same memory twice.
        buffers_.clear();
        throw;
    }
}

bool V4l2Camera::WaitForFrame(int milliseconds)
{
    const int result = system_.Poll(fd_, milliseconds);
    if (result > 0)
        return true;
    // A signal that interrupts the wait counts as no picture yet, not as a failure.
    if (result == 0 || result == -EINTR)
        return false;
    throw CameraUnavailableException(CameraProblem::Unavailable,
                                     QStringLiteral("poll : erreur ") + ErrnoText(-result));
}

void V4l2Camera::Run()
{
    // Linux limits thread names to 15 bytes; this one takes 14 in UTF-8, as the accented letter
    // needs two.
    pthread_setname_np(pthread_self(), "Caméra (V4L2)");
    std::exception_ptr failure;
    try {
        while (!stop_.load()) {
            if (!WaitForFrame(PollMs))
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            const int taken = system_.Ioctl(fd_, VIDIOC_DQBUF, &buffer);
            if (taken < 0) {
                const int error = -taken;
                // Nothing was dequeued in these cases, so there is no buffer to give back.
                if (error == EINTR || error == EAGAIN)
                    continue;
                const CameraProblem problem =
                    error == ENOENT || error == ENODEV ? CameraProblem::NoCamera : CameraProblem::Unavailable;
                throw CameraUnavailableException(problem,
                                                 QStringLiteral("VIDIOC_DQBUF : erreur ") + ErrnoText(error));
            }
            // The remainder keeps the index within buffers_ whatever the driver reports.
            const Mapping& mapping = buffers_[buffer.index % buffers_.size()];
            const std::size_t used = buffer.bytesused == 0
                                         ? mapping.Length
                                         : std::min<std::size_t>(buffer.bytesused, mapping.Length);
            try {
                // An incomplete picture is dropped without conversion, but its buffer is still
                // queued again below.
                if (used >= static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_)) {
                    CameraPixels::YuyvToI420(static_cast<const std::uint8_t*>(mapping.Address), used, stride_,
                                             outputWidth_, outputHeight_, step_, output_.data(),
                                             output_.size());
                    // The handler runs on this thread and receives a pointer into output_, which
                    // the next picture overwrites.
                    onFrame_(CameraFrame{outputWidth_, outputHeight_, CameraPixelFormat::I420, output_.data(),
                                         output_.size()});
                }
            } catch (...) {
                // A throwing handler must not cost the driver a buffer, so it is returned before
                // the error travels on.
                system_.Ioctl(fd_, VIDIOC_QBUF, &buffer);
                throw;
            }
            system_.Ioctl(fd_, VIDIOC_QBUF, &buffer);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Once stop_ is set, an error may merely be the result of Dispose turning the stream off, so
    // it is not reported.
    if (failure && !stop_.load())
        Fault(failure);
    std::lock_guard lock(mutex_);
    // Must follow Fault: Dispose takes a false running_ to mean that the thread is about to finish
    // and can be joined.
    running_ = false;
    ended_.notify_all();
}

void V4l2Camera::Fault(std::exception_ptr error)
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
        std::lock_guard lock(mutex_);
        // Stored even without a handler, so that SetFaulted can deliver it later.
        fault_ = error;
        if (!onFault_)
            return;
        faultTold_ = true;
        handler = onFault_;
    }
    // Called without the lock, so the handler may itself call SetFaulted. It runs on the capture
    // thread and must not call Dispose, which would join that very thread.
    handler(error);
}

void V4l2Camera::SetFaulted(CameraFaultHandler handler)
{
    std::exception_ptr pending;
    {
        std::lock_guard lock(mutex_);
        onFault_ = handler;
        // A fault that came before the handler is delivered now, on the caller's thread.
        // faultTold_ keeps it from being told twice, and an empty handler leaves it pending.
        if (fault_ && !faultTold_ && handler) {
            faultTold_ = true;
            pending = fault_;
        }
    }
    if (pending)
        handler(pending);
}

void V4l2Camera::StreamOff()
{
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    system_.Ioctl(fd_, VIDIOC_STREAMOFF, &type);
}

void V4l2Camera::Release()
{
    // fd_ doubles as the mark of ownership, so a second call does nothing. The capture thread must
    // have ended, or never started, since it uses the mappings and the descriptor.
    if (fd_ < 0)
        return;
    StreamOff();
    for (const auto& mapping : buffers_)
        system_.Unmap(mapping.Address, mapping.Length);
    buffers_.clear();
    system_.Close(fd_);
    fd_ = -1;
}

void V4l2Camera::Dispose()
{
    // Only the first call does the work; a later or concurrent one returns at once, possibly
    // before the first has finished.
    if (disposed_.exchange(true))
        return;
    stop_.store(true);
    if (!thread_.joinable()) {
        Release();
        return;
    }
    bool ended;
    {
        std::unique_lock lock(mutex_);
        // Normally over within one poll interval plus the handler's running time.
        ended = ended_.wait_for(lock, JoinLimit, [this] { return !running_; });
    }
    if (ended) {
        thread_.join();
        Release();
        return;
    }
    // The frame handler is stuck: stop the stream so that the thread's next call fails, then wait for it,
    // since it still reads the mapped buffers and this object.
    StreamOff();
    thread_.join();
    Release();
}

} // namespace Tarnivex::Media::Video
