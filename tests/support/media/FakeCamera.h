/*
 * A test describes device nodes, feeds pictures and reads back what the capture did. A fed picture
 * waits until the capture queues a buffer, is copied into it, and comes out at the next dequeue.
 * One mutex guards the streaming state, and one condition variable wakes both the capture's poll
 * and a test waiting for polls. Buffers and queues belong to the whole system, not to a
 * descriptor, so it models one stream at a time.
 */
#pragma once
// A camera of the test's own behind the system-call interface: build machines have no camera and cannot
// load the loopback video module. It speaks the Video4Linux2 requests the capture makes.

#include "media/camera/CameraSystem.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Kestova::Testing::Media {

// How one device answers. The size and buffer count here are what the device grants, whatever the
// capture asks for.
struct FakeNode {
    std::string Card = "USB Camera";
    int OpenErrno = 0;
    std::uint32_t Capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    bool UseDeviceCaps = false;
    bool Yuyv = true;
    std::uint32_t Width = 640;
    std::uint32_t Height = 480;
    std::uint32_t GrantedBuffers = 4;
};

class FakeCameraSystem final : public Tarnivex::Media::Video::CameraSystem {
public:
    // Names and LinkFolders are read without the mutex, so set them before another thread uses the
    // camera.
    std::vector<std::string> Names;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> LinkFolders;
    std::map<std::string, FakeNode> Nodes;
    // A positive errno; DeviceNames returns it negated, as the other calls return their errors.
    int DevError = 0;

    void AddNode(const std::string& name, FakeNode node = {})
    {
        Names.push_back(name);
        // The name comes without its folder: "video0" is listed as such but opened as
        // "/dev/video0".
        Nodes["/dev/" + name] = node;
    }

    int DeviceNames(std::vector<std::string>& names) override
    {
        if (DevError != 0)
            return -DevError;
        names = Names;
        return 0;
    }

    std::vector<std::pair<std::string, std::string>> Links(const std::string& folder) override
    {
        const auto found = LinkFolders.find(folder);
        return found == LinkFolders.end() ? std::vector<std::pair<std::string, std::string>>{}
                                          : found->second;
    }

    int Open(const std::string& path) override
    {
        std::lock_guard lock(mutex_);
        const auto node = Nodes.find(path);
        if (node == Nodes.end())
            return -ENOENT;
        if (node->second.OpenErrno != 0)
            return -node->second.OpenErrno;
        const int fd = nextFd_++;
        open_[fd] = path;
        // Paths stay here in order after they are closed; refused opens are not recorded.
        opened_.push_back(path);
        return fd;
    }

    void Close(int fd) override
    {
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        // Wakes a Poll on this descriptor, which then finds it gone and returns instead of waiting
        // out its time.
        changed_.notify_all();
    }

    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        std::unique_lock lock(mutex_);
        const auto path = open_.find(fd);
        if (path == open_.end())
            return -EBADF;
        FakeNode& node = Nodes[path->second];
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            std::memset(capability, 0, sizeof *capability);
            std::memcpy(capability->card, node.Card.data(),
                        std::min(node.Card.size(), sizeof capability->card));
            if (node.UseDeviceCaps) {
                // The general field claims the low 24 capability bits, video capture among them,
                // while device_caps tells what this node can do. A capture that reads the wrong
                // field would accept a node it should refuse.
                capability->capabilities = V4L2_CAP_DEVICE_CAPS | 0xffffffu;
                capability->device_caps = node.Capabilities;
            } else {
                capability->capabilities = node.Capabilities;
            }
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            const std::vector<std::uint32_t> formats =
                node.Yuyv ? std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}
                          : std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG};
            // EINVAL past the last index ends the enumeration; without Yuyv that is already index
            // 1.
            if (description->index >= formats.size())
                return -EINVAL;
            description->pixelformat = formats[description->index];
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            // The asked size is overwritten with the node's own. At two bytes a pixel, 640 by 480
            // gives lines of 1280 bytes and a picture of 614400.
            format->fmt.pix.width = node.Width;
            format->fmt.pix.height = node.Height;
            format->fmt.pix.bytesperline = node.Width * 2;
            format->fmt.pix.sizeimage = node.Width * node.Height * 2;
            return 0;
        }
        case VIDIOC_G_PARM:
            static_cast<v4l2_streamparm*>(argument)->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            return 0;
        case VIDIOC_S_PARM: {
            const auto& frame = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
            // Kept as numerator and denominator in seconds, so 30 pictures a second is {1, 30}.
            Interval = {frame.numerator, frame.denominator};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            RequestedBuffers = request->count;
            request->count = node.GrantedBuffers;
            // Replaces the storage of all buffers, so pointers from earlier Map calls no longer
            // hold.
            buffers_.assign(node.GrantedBuffers, std::vector<std::uint8_t>(node.Width * node.Height * 2));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->length = static_cast<std::uint32_t>(buffers_[buffer->index].size());
            // The offset is only a token for the index: buffer 2 gets 8192, and Map divides by
            // 4096 to find it again.
            buffer->m.offset = buffer->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            queued_.push_back(static_cast<v4l2_buffer*>(argument)->index);
            // A picture fed before this buffer was queued goes into it at once.
            Match();
            return 0;
        case VIDIOC_STREAMON:
            streaming_ = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            changed_.notify_all();
            return 0;
        case VIDIOC_DQBUF: {
            // Checked before the filled buffers, so pictures not yet taken are lost once the
            // camera is unplugged.
            if (unplugged_)
                return -ENODEV;
            if (filled_.empty())
                return -EAGAIN;
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->index = filled_.front().first;
            buffer->bytesused = filled_.front().second;
            filled_.pop_front();
            return 0;
        }
        default:
            return -ENOTTY;
        }
    }

    void* Map(int, std::size_t length, long offset, int& error) override
    {
        std::lock_guard lock(mutex_);
        const auto index = static_cast<std::size_t>(offset / 4096);
        // The length must be exactly what QUERYBUF gave. A MapErrno set by the test comes before
        // the other checks.
        if (MapErrno != 0 || index >= buffers_.size() || length != buffers_[index].size()) {
            error = MapErrno != 0 ? MapErrno : EINVAL;
            return nullptr;
        }
        ++mapped_;
        return buffers_[index].data();
    }

    void Unmap(void*, std::size_t) override
    {
        std::lock_guard lock(mutex_);
        --mapped_;
    }

    int Poll(int fd, int milliseconds) override
    {
        std::unique_lock lock(mutex_);
        // Counted before the wait, so WaitForPolls can see that the capture has come back while it
        // still sleeps here. The wait releases the mutex, which lets Feed, Unplug and Close in.
        ++polls_;
        changed_.notify_all();
        const bool ready = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return !filled_.empty() || unplugged_ || !open_.count(fd);
        });
        // An unplugged camera or closed descriptor also counts as ready; the next dequeue then
        // returns the error.
        return ready ? 1 : 0;
    }

    // Hands the camera a picture; it fills the next buffer the capture queues (or has queued).
    void Feed(const std::vector<std::uint8_t>& picture, std::uint32_t bytesUsed = 0)
    {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(picture, bytesUsed);
        Match();
    }

    void Unplug()
    {
        std::lock_guard lock(mutex_);
        // Nothing resets this: the camera stays unplugged for the life of the object.
        unplugged_ = true;
        changed_.notify_all();
    }

    // Waits until the capture is polling again (it has handed every picture on).
    bool WaitForPolls(int count)
    {
        std::unique_lock lock(mutex_);
        // The count is the total since construction, so to wait for one more poll pass Polls() +
        // 1. False means 30 seconds went by.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return polls_ >= count; });
    }

    int Polls()
    {
        std::lock_guard lock(mutex_);
        return polls_;
    }
    int Mapped()
    {
        std::lock_guard lock(mutex_);
        return mapped_;
    }
    std::size_t OpenCount()
    {
        std::lock_guard lock(mutex_);
        return open_.size();
    }
    std::vector<std::string> Opened()
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    bool Streaming()
    {
        std::lock_guard lock(mutex_);
        return streaming_;
    }

    std::uint32_t RequestedBuffers = 0;
    std::pair<std::uint32_t, std::uint32_t> Interval{0, 0};
    int MapErrno = 0;

private:
    // Pairs the oldest picture with the oldest queued buffer until either runs out. The caller
    // must hold mutex_.
    void Match()
    {
        while (!pending_.empty() && !queued_.empty()) {
            const auto index = queued_.front();
            queued_.pop_front();
            const auto& [picture, bytesUsed] = pending_.front();
            auto& buffer = buffers_[index];
            std::memcpy(buffer.data(), picture.data(), std::min(buffer.size(), picture.size()));
            // Zero means the picture's own size; another value lets a test report a different
            // length than it copied.
            filled_.emplace_back(index,
                                 bytesUsed == 0 ? static_cast<std::uint32_t>(picture.size()) : bytesUsed);
            // Popped last, because picture and bytesUsed refer into this front element.
            pending_.pop_front();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::deque<std::pair<std::vector<std::uint8_t>, std::uint32_t>> pending_;
    std::condition_variable changed_;
    int nextFd_ = 100;
    std::map<int, std::string> open_;
    std::vector<std::string> opened_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::deque<std::uint32_t> queued_;
    // Buffer index and bytes used, in the order the capture will dequeue them.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> filled_;
    bool streaming_ = false;
    bool unplugged_ = false;
    int polls_ = 0;
    int mapped_ = 0;
};

} // namespace Kestova::Testing::Media
