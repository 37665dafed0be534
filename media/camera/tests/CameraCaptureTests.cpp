/*
 * Drives the camera code through a fake system whose device nodes, errors and pictures each test
 * sets up, so no hardware is needed. The tests go from listing nodes, through choosing and opening
 * one, to frames arriving on the capture thread and the release of the device. The fake's counts
 * of open descriptors and mapped buffers are read back after failures and disposal, to show that
 * nothing is left held. Handlers run on the capture thread, so tests share results with them
 * through a mutex, an atomic or a promise, and wait on the fake's poll count instead of sleeping.
 * The remaining tests cover pixel conversion, the list of choices and the stored preference.
 */
#include "FakeCamera.h"
#include "WaitUntil.h"

#include "core/Errors.h"
#include "media/camera/CameraPixels.h"
#include "media/camera/Cameras.h"
#include "media/camera/V4l2Camera.h"

#include "localization/MediaTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace Tarnivex::Media::Video;
using Kestova::Testing::Media::FakeCameraSystem;
using Kestova::Testing::Media::FakeNode;

namespace {

// A YUYV picture whose samples tell where they came from: Y = x + y (mod 256), U = row, V = 255 - row.
std::vector<std::uint8_t> Yuyv(int width, int height)
{
    // Two bytes per pixel. The width is widened before the multiplication so that the product is
    // computed as std::size_t and not as int.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 2);
    // Each turn writes the four bytes of a pixel pair, so width must be even: with an odd one the
    // last pair would run two bytes into the next row, and past the vector on the last row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* p = picture.data() + (static_cast<std::size_t>(y) * width + x) * 2;
            p[0] = static_cast<std::uint8_t>(x + y);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + 1 + y);
            p[3] = static_cast<std::uint8_t>(255 - y);
        }
    return picture;
}

// Runs open and hands back a copy of the exception, so that a test can check both problem and
// message. If nothing is thrown, the failure is recorded and a stand-alone Unavailable exception
// is returned, which lets the caller's checks carry on. Other exception types pass through and
// fail the test.
template <typename F> CameraUnavailableException OpenFailure(F open)
{
    try {
        open();
    } catch (const CameraUnavailableException& e) {
        return e;
    }
    ADD_FAILURE() << "opening did not fail";
    return CameraUnavailableException(CameraProblem::Unavailable, QString());
}

} // namespace

TEST(CameraNodes, NumberOrderAndByIdBeforeByPath)
{
    FakeCameraSystem system;
    // Given out of order on purpose: 10 must sort after 2, which a plain string sort would get
    // wrong. Names without a pure number after "video" must be dropped, "video+1" included, though
    // a lenient number parser would accept it.
    system.Names = {"video10", "video2", "video-x", "video", "null", "video+1", "video0"};
    system.LinkFolders["/dev/v4l/by-id"] = {{"/dev/video2", "/dev/v4l/by-id/usb-Cam_A-video-index0"}};
    // video2 is linked in both folders and must keep its by-id path. video10 has only by-path
    // links, two of them, and the first one is expected.
    system.LinkFolders["/dev/v4l/by-path"] = {{"/dev/video10", "/dev/v4l/by-path/pci-0-usb-0:2-video-index0"},
                                              {"/dev/video10", "/dev/v4l/by-path/pci-0-usb-0:3-video-index0"},
                                              {"/dev/video2", "/dev/v4l/by-path/pci-0-usb-0:1-video-index0"}};
    const auto nodes = V4l2Camera::Nodes(system);
    // Each entry pairs the node with the id it is remembered by; video0 has no link, so its node
    // path serves as both.
    const std::vector<CameraNode> expected{{"/dev/video0", "/dev/video0"},
                                           {"/dev/video2", "/dev/v4l/by-id/usb-Cam_A-video-index0"},
                                           {"/dev/video10", "/dev/v4l/by-path/pci-0-usb-0:2-video-index0"}};
    EXPECT_EQ(nodes, expected);
}

TEST(CameraListing, SkipsNonCamerasAndNamesRepeatsByNode)
{
    FakeCameraSystem system;
    system.AddNode("video0", FakeNode{.Card = "Integrated Camera"});
    // A metadata node carries the same card name as its camera. It must neither be listed nor be
    // taken for the video node.
    system.AddNode("video1", FakeNode{.Card = "Integrated Camera",
                                      .Capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING});
    system.AddNode("video2", FakeNode{.Card = "Integrated Camera", .UseDeviceCaps = true});
    system.AddNode("video3",
                   FakeNode{.Card = "", .Capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING});
    system.AddNode("video4",
                   FakeNode{.Card = "Output", .Capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING});
    system.AddNode("video5", FakeNode{.Card = "Refused", .OpenErrno = EACCES});
    // The two cameras that share a name get their node appended. The one with an empty card gets
    // the generic label, without a suffix because no other listed camera has it.
    const std::vector<CameraDevice> expected{{"/dev/video0", "Integrated Camera (/dev/video0)"},
                                             {"/dev/video2", "Integrated Camera (/dev/video2)"},
                                             {"/dev/video3", "Caméra"}};
    EXPECT_EQ(Cameras::List(system), expected);
    // Listing opens nodes to query them, so each descriptor must be closed again, also for nodes
    // that turn out not to be cameras.
    EXPECT_EQ(system.OpenCount(), 0u);
}

TEST(CameraListing, NoNodesAndUnreadableDev)
{
    FakeCameraSystem system;
    EXPECT_TRUE(Cameras::List(system).empty());
    const auto failure = OpenFailure([&] { V4l2Camera([](const CameraFrame&) {}, QString(), system); });
    EXPECT_EQ(failure.Problem(), CameraProblem::NoCamera);
    EXPECT_STREQ(failure.what(), "aucune caméra");

    // A device folder that cannot be read counts as one without cameras: the list is empty and
    // opening reports NoCamera, not AccessDenied.
    system.DevError = EACCES;
    EXPECT_TRUE(Cameras::List(system).empty());
    EXPECT_EQ(OpenFailure([&] { V4l2Camera([](const CameraFrame&) {}, QString(), system); }).Problem(),
              CameraProblem::NoCamera);
}

// When no node can be used, one of the failures met on the way is reported. Each case lists its
// nodes in order, video0 first, with the problem and the exact message expected.
TEST(CameraOpening, RememberedFailures)
{
    struct Case {
        std::vector<FakeNode> Nodes;
        CameraProblem Problem;
        const char* Message;
    };
    // The cases fix which failure wins. With two refusals, or an unsupported format followed by a
    // busy node, the first is told. ENXIO on video0 gives way to the busy video1, so that errno
    // does not hide a more useful one. A node without streaming support is no camera at all, and
    // an image 1 pixel wide is refused as a format.
    const std::vector<Case> cases{
        {{FakeNode{.OpenErrno = EACCES}, FakeNode{.OpenErrno = EACCES}},
         CameraProblem::AccessDenied,
         "/dev/video0 : accès refusé"},
        {{FakeNode{.OpenErrno = EPERM}}, CameraProblem::AccessDenied, "/dev/video0 : accès refusé"},
        {{FakeNode{.OpenErrno = ENXIO}, FakeNode{.OpenErrno = EBUSY}},
         CameraProblem::Busy,
         "/dev/video1 : occupée"},
        {{FakeNode{.Yuyv = false}, FakeNode{.OpenErrno = EBUSY}},
         CameraProblem::FormatUnsupported,
         "/dev/video0 : pas de YUYV"},
        {{FakeNode{.Capabilities = V4L2_CAP_VIDEO_CAPTURE}}, CameraProblem::NoCamera, "aucune caméra"},
        {{FakeNode{.GrantedBuffers = 0}}, CameraProblem::Unavailable, "aucun tampon de capture"},
        {{FakeNode{.Width = 1, .Height = 480}}, CameraProblem::FormatUnsupported, "image de 1 × 480"},
    };
    for (const auto& c : cases) {
        // A new system for each case, so that nodes and counts from one cannot reach the next.
        FakeCameraSystem system;
        for (std::size_t i = 0; i < c.Nodes.size(); ++i)
            system.AddNode("video" + std::to_string(i), c.Nodes[i]);
        const auto failure = OpenFailure([&] { V4l2Camera([](const CameraFrame&) {}, QString(), system); });
        EXPECT_EQ(failure.Problem(), c.Problem) << c.Message;
        EXPECT_STREQ(failure.what(), c.Message);
        // Some cases fail only after the node was opened, so a throwing constructor must have
        // closed and unmapped by itself: no destructor runs for an object that was never
        // completed.
        EXPECT_EQ(system.OpenCount(), 0u) << c.Message;
        EXPECT_EQ(system.Mapped(), 0) << c.Message;
    }
}

TEST(CameraOpening, MappingFailureUnmapsWhatWasMapped)
{
    FakeCameraSystem system;
    system.AddNode("video0");
    // The node opens and passes its checks, then mmap fails. The message must carry the call and
    // its errno, and both counts must be back at zero.
    system.MapErrno = ENOMEM;
    const auto failure = OpenFailure([&] { V4l2Camera([](const CameraFrame&) {}, QString(), system); });
    EXPECT_EQ(failure.Problem(), CameraProblem::Unavailable);
    EXPECT_EQ(std::string(failure.what()), "mmap : erreur " + std::to_string(ENOMEM));
    EXPECT_EQ(system.Mapped(), 0);
    EXPECT_EQ(system.OpenCount(), 0u);
}

TEST(CameraOpening, RefusedNodeThenWorkingOneAndPreference)
{
    FakeCameraSystem system;
    system.AddNode("video0", FakeNode{.OpenErrno = EACCES});
    system.AddNode("video1", FakeNode{.Card = "B"});
    system.AddNode("video2", FakeNode{.Card = "C"});
    system.LinkFolders["/dev/v4l/by-id"] = {{"/dev/video2", "/dev/v4l/by-id/usb-C"}};
    const auto picture = Yuyv(640, 480);
    // Pictures are queued before each camera is built, so the capture side has something to read
    // in every block.
    for (int i = 0; i < 3; ++i)
        system.Feed(picture);
    {
        V4l2Camera camera([](const CameraFrame&) {}, QString(), system);
        // video0 refuses to open, so without a preference the search goes on to the next node. The
        // inner block destroys this camera before the next one opens.
        EXPECT_EQ(system.Opened().back(), "/dev/video1");
    }
    for (int i = 0; i < 3; ++i)
        system.Feed(picture);
    {
        // The preferred id is a link, which has to be resolved to video2. It wins although video1
        // comes first and works.
        V4l2Camera camera([](const CameraFrame&) {}, QStringLiteral("/dev/v4l/by-id/usb-C"), system);
        EXPECT_EQ(system.Opened().back(), "/dev/video2");
    }
    for (int i = 0; i < 3; ++i)
        system.Feed(picture);
    // An unplugged preferred camera falls back to the first usable one.
    V4l2Camera camera([](const CameraFrame&) {}, QStringLiteral("/dev/v4l/by-id/usb-Gone"), system);
    EXPECT_EQ(system.Opened().back(), "/dev/video1");
}

// Follows one camera from opening to unplugging. A 1280 × 720 source is delivered as 640 × 360, so
// the converter keeps one pixel in two each way.
TEST(CameraCapture, DeliversDecimatedI420AndStopsOnUnplug)
{
    FakeCameraSystem system;
    system.AddNode("video0", FakeNode{.Width = 1280, .Height = 720});
    const auto picture = Yuyv(1280, 720);
    system.Feed(picture);
    std::mutex mutex;
    std::vector<std::uint8_t> received;
    CameraFrame seen;
    int frames = 0;
    const std::uint8_t* firstData = nullptr;
    bool sameBuffer = true;
    V4l2Camera camera(
        [&](const CameraFrame& frame) {
            std::lock_guard lock(mutex);
            seen = frame;
            // The bytes are copied out because frame.Data points into a buffer that the next frame
            // overwrites; sameBuffer below checks that very reuse.
            received.assign(frame.Data, frame.Data + frame.Length);
            if (firstData == nullptr)
                firstData = frame.Data;
            sameBuffer = sameBuffer && frame.Data == firstData;
            ++frames;
        },
        QString(), system);
    EXPECT_EQ(system.RequestedBuffers, 4u);
    // One frame each 1/15 second, as numerator and denominator.
    EXPECT_EQ(system.Interval, (std::pair<std::uint32_t, std::uint32_t>{1, 15}));
    EXPECT_EQ(camera.OutputWidth(), 640);
    EXPECT_EQ(camera.OutputHeight(), 360);
    // A short picture is skipped; the next full one arrives in the same buffer.
    system.Feed(picture, 1000);
    system.Feed(picture);
    std::promise<std::exception_ptr> faulted;
    // A promise accepts one value only: set_value throws on a second call, so the handler relies
    // on the fault being told once.
    camera.SetFaulted([&](const std::exception_ptr& error) { faulted.set_value(error); });
    ASSERT_TRUE(system.WaitForPolls(4));
    // Poll counts do not say when the handler has run, so the frame count is checked after each
    // further poll. The inner block drops the mutex before waiting; holding it would block the
    // handler and the loop would never end.
    while (true) {
        {
            std::lock_guard lock(mutex);
            if (frames >= 2)
                break;
        }
        ASSERT_TRUE(system.WaitForPolls(system.Polls() + 1));
    }
    {
        std::lock_guard lock(mutex);
        // Three pictures were fed and two delivered, so the short one left no trace.
        EXPECT_EQ(frames, 2);
        EXPECT_TRUE(sameBuffer);
        EXPECT_EQ(seen.Width, 640);
        EXPECT_EQ(seen.Height, 360);
        EXPECT_EQ(seen.Format, CameraPixelFormat::I420);
        // 230400 luma bytes and two chroma planes of 57600 each: 345600 in all.
        ASSERT_EQ(received.size(), 640u * 360 * 3 / 2);
        // Every second pixel of every second row: Y at output (x, y) is source (2x, 2y).
        EXPECT_EQ(received[0], 0);
        // Output x = 1 is source x = 2 in row 0, so Y = 2 + 0.
        EXPECT_EQ(received[1], 2);
        // Output (5, 3) is source (10, 6), so Y = 16.
        EXPECT_EQ(received[640 * 3 + 5], static_cast<std::uint8_t>(10 + 6));
        // U of output row pair 1 = mean of source rows 4 and 6, rounded up.
        EXPECT_EQ(received[640 * 360 + 320], 5);
        // The V plane starts after Y and U. Source rows 4 and 6 hold 251 and 249, and (251 + 249 +
        // 1) >> 1 = 250.
        EXPECT_EQ(received[640 * 360 + 640 * 360 / 4 + 320], 250);
    }
    // Once unplugged, dequeuing a buffer fails with ENODEV. That has to reach the fault handler as
    // NoCamera, with the failed call in the message.
    system.Unplug();
    auto future = faulted.get_future();
    // The limit only keeps a broken build from hanging; a working one gets here much sooner.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    try {
        std::rethrow_exception(future.get());
    } catch (const CameraUnavailableException& e) {
        EXPECT_EQ(e.Problem(), CameraProblem::NoCamera);
        EXPECT_EQ(std::string(e.what()), "VIDIOC_DQBUF : erreur " + std::to_string(ENODEV));
    }
    camera.Dispose();
    EXPECT_EQ(system.OpenCount(), 0u);
    EXPECT_EQ(system.Mapped(), 0);
}

// The normal end: the thread is idle in its poll when Dispose is called. Stopping on request must
// not be told as a fault, and a second Dispose must do nothing.
TEST(CameraCapture, DisposeWhilePollingIsQuickAndFinal)
{
    FakeCameraSystem system;
    system.AddNode("video0");
    system.Feed(Yuyv(640, 480));
    std::atomic<int> frames{0};
    std::atomic<bool> faulted{false};
    V4l2Camera camera([&](const CameraFrame&) { ++frames; }, QString(), system);
    camera.SetFaulted([&](const std::exception_ptr&) { faulted = true; });
    // Enough polls for the thread to have taken the only queued picture and to be waiting for
    // another.
    ASSERT_TRUE(system.WaitForPolls(3));
    camera.Dispose();
    // The thread saw the stop flag within the join's bound: everything is released before Dispose returns.
    EXPECT_FALSE(system.Streaming());
    EXPECT_EQ(system.OpenCount(), 0u);
    EXPECT_EQ(system.Mapped(), 0);
    camera.Dispose();
    EXPECT_FALSE(faulted);
    // Exactly the one picture fed: nothing was delivered twice or during disposal.
    EXPECT_EQ(frames, 1);
}

// A frame handler that does not return: disposal gives up on the capture thread after its bound and
// returns; the thread, let go later, still finds what it uses and releases the camera when it ends.
TEST(CameraCapture, DisposeLeavesAStuckHandlerWhatItUses)
{
    FakeCameraSystem system;
    system.AddNode("video0");
    system.Feed(Yuyv(640, 480));
    // All that the handler captures is declared before the camera and outlives it, because the
    // capture thread may still be in the handler after the camera object is gone.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    std::vector<std::uint8_t> seen;
    auto camera = std::make_unique<V4l2Camera>(
        [&](const CameraFrame& frame) {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can read inside and later set released while
            // the handler stays blocked.
            changed.wait(lock, [&] { return released; });
            // Read only after being let go, when the camera object has normally been destroyed:
            // the frame buffer must belong to something the thread itself keeps alive.
            seen.assign(frame.Data, frame.Data + 4);
        },
        QString(), system);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside; }));
    }
    // Run on another thread so that a Dispose that never returns shows as a failed check after 60
    // seconds, not as a frozen test.
    auto disposing = std::async(std::launch::async, [&] { camera->Dispose(); });
    const bool returned = disposing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "disposal waited for the stuck frame handler";
    EXPECT_FALSE(system.Streaming());
    // Only when Dispose has returned: otherwise the object would be destroyed while another thread
    // is still inside it.
    if (returned)
        camera.reset(); // gone while its thread is still in the handler
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // If Dispose was still waiting, releasing the handler lets it finish. Only then may the camera
    // be destroyed; after the earlier reset this one does nothing.
    disposing.wait();
    camera.reset();
    // The capture thread closes and unmaps when it ends, at a moment the test cannot know, so the
    // counts are polled.
    EXPECT_TRUE(Kestova::Testing::WaitUntil([&] { return system.OpenCount() == 0 && system.Mapped() == 0; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 1, 2, 3})); // Y = x + y of the first row
}

TEST(CameraCapture, HandlerIsRequired)
{
    FakeCameraSystem system;
    // A usable node is present, so the exception can only come from the missing handler.
    system.AddNode("video0");
    EXPECT_THROW(V4l2Camera(CameraFrameHandler(), QString(), system), std::invalid_argument);
    EXPECT_THROW(Cameras::Open(CameraFrameHandler(), system), std::invalid_argument);
}

TEST(CameraCapture, RealSystemHasNoCameraHere)
{
    // Build machines have no camera: the real system calls list nothing and opening says so.
    if (!Cameras::List().empty())
        GTEST_SKIP() << "a camera is present";
    EXPECT_THROW(Cameras::Open([](const CameraFrame&) {}), CameraUnavailableException);
}

TEST(CameraPixels, YuyvToI420SamplesAndChecks)
{
    // An 8 × 4 picture with 16 bytes a row. Its I420 form has 32 luma bytes, then 8 of U and 8 of
    // V.
    const auto picture = Yuyv(8, 4);
    std::vector<std::uint8_t> out(8 * 4 * 3 / 2);
    CameraPixels::YuyvToI420(picture.data(), picture.size(), 16, 8, 4, 1, out.data(), out.size());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 2);            // (1, 1)
    EXPECT_EQ(out[32], 1);           // U row 0: (0 + 1 + 1) >> 1
    EXPECT_EQ(out[32 + 4], 3);       // U row 1: (2 + 3 + 1) >> 1
    EXPECT_EQ(out[32 + 8], 255);     // V row 0: (255 + 254 + 1) >> 1
    EXPECT_EQ(out[32 + 8 + 4], 253); // V row 1: (253 + 252 + 1) >> 1

    // The width and height passed are those of the output; with step 2, 4 × 2 covers the whole 8 ×
    // 4 source.
    std::vector<std::uint8_t> half(4 * 2 * 3 / 2);
    CameraPixels::YuyvToI420(picture.data(), picture.size(), 16, 4, 2, 2, half.data(), half.size());
    EXPECT_EQ(half[1], 2);     // source (2, 0)
    EXPECT_EQ(half[4 + 1], 4); // source (2, 2)
    EXPECT_EQ(half[8], 1);     // U: rows 0 and 2 → (0 + 2 + 1) >> 1

    // One refused call. Source and Destination are the sizes claimed to the converter, not those
    // of the vectors.
    struct Bad {
        int Width, Height, Step;
        std::size_t Source, Destination;
        const char* Parameter;
        const char* Message;
    };
    // A bad width, height or step is reported under "width" in each case, and a buffer too small
    // on either side under "i420". For the 48-byte case, the second row starts at byte 32 and its
    // last luma is 28 bytes further, so 61 bytes are needed.
    const std::vector<Bad> bad{
        {7, 4, 1, picture.size(), out.size(), "width", "Dimensions paires attendues (7 × 4, pas 1)."},
        {8, 0, 1, picture.size(), out.size(), "width", "Dimensions paires attendues (8 × 0, pas 1)."},
        {8, 4, 0, picture.size(), out.size(), "width", "Dimensions paires attendues (8 × 4, pas 0)."},
        {8, 4, 1, picture.size() - 16, out.size(), "i420", "Tampon trop petit pour l'image."},
        {8, 4, 1, picture.size(), out.size() - 1, "i420", "Tampon trop petit pour l'image."},
        // A step that reads past the end of the last row is refused too.
        {8, 2, 2, 48, out.size(), "i420", "Tampon trop petit pour l'image."},
        // Decimated, the last pixel's luma (byte 90 here) lies past its pair's V (byte 87).
        {8, 2, 3, 90, out.size(), "i420", "Tampon trop petit pour l'image."},
    };
    // The real picture has 64 bytes while one case claims 90, so the check must come before the
    // first read.
    for (const auto& b : bad) {
        try {
            CameraPixels::YuyvToI420(picture.data(), b.Source, 16, b.Width, b.Height, b.Step, out.data(),
                                     b.Destination);
            ADD_FAILURE() << b.Message;
        } catch (const Tarnivex::Core::ArgumentError& e) {
            EXPECT_STREQ(e.what(), b.Message);
            EXPECT_EQ(e.Parameter(), b.Parameter) << b.Message;
        }
    }
}

TEST(CameraPixels, Nv12ToI420)
{
    // A 4 × 2 picture: eight luma bytes, then U and V interleaved as (10, 20) and (30, 40). The
    // conversion separates them into 10, 30 and 20, 40.
    const std::vector<std::uint8_t> nv12{1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40};
    std::vector<std::uint8_t> out(12);
    CameraPixels::Nv12ToI420(nv12.data(), nv12.size(), 4, 2, out.data(), out.size());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 30, 20, 40}));
    // One byte short is refused on the source side here, and on the destination side below.
    EXPECT_THROW(CameraPixels::Nv12ToI420(nv12.data(), 11, 4, 2, out.data(), out.size()),
                 std::invalid_argument);
    EXPECT_THROW(CameraPixels::Nv12ToI420(nv12.data(), 12, 4, 2, out.data(), 11), std::invalid_argument);
}

TEST(CameraChoicesList, BuildAndSelect)
{
    using Tarnivex::Localization::MediaTexts;
    const std::vector<CameraDevice> cameras{{"/dev/v4l/by-id/a", "A"}, {"/dev/video2", "B"}};
    // The automatic entry always comes first, so two cameras give three choices.
    auto choices = CameraChoices::Build(cameras, QString(), QString());
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0], (CameraChoice{QString(), MediaTexts::CameraAutomatic(), false}));
    EXPECT_EQ(choices[2], (CameraChoice{"/dev/video2", "B", false}));
    // Selected returns a pointer into the vector, hence the comparison of addresses. Such pointers
    // die when choices is assigned again below.
    EXPECT_EQ(CameraChoices::Selected(choices, QString()), &choices[0]);
    EXPECT_EQ(CameraChoices::Selected(choices, "/dev/video2"), &choices[2]);
    // An id that is not in the list falls back to the automatic entry.
    EXPECT_EQ(CameraChoices::Selected(choices, "/dev/nothing"), &choices[0]);

    // A chosen camera that is not plugged in is appended and marked, so the user's choice stays
    // visible and selected.
    choices = CameraChoices::Build(cameras, "/dev/v4l/by-id/gone", "Gone Cam");
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[3],
              (CameraChoice{"/dev/v4l/by-id/gone", MediaTexts::CameraUnplugged("Gone Cam"), true}));
    EXPECT_EQ(CameraChoices::Selected(choices, "/dev/v4l/by-id/gone"), &choices[3]);
    // Without a remembered name, a general wording takes its place in the label.
    EXPECT_EQ(CameraChoices::Build({}, "x", QString()).back().Label,
              MediaTexts::CameraUnplugged(MediaTexts::CameraChosen()));
    // The automatic entry's null id differs from an empty one.
    EXPECT_NE((CameraChoice{QString(), "L"}), (CameraChoice{QStringLiteral(""), "L"}));
}

// The preference is shared by the whole process. Only a real change is told: video4 counts once,
// clearing it counts once, and the repeats of each are silent.
TEST(CameraPreference, ChangesAreToldOnce)
{
    int told = 0;
    auto token = Cameras::OnPreferenceChanged([&] { ++told; });
    Cameras::Prefer("/dev/video4");
    Cameras::Prefer("/dev/video4");
    EXPECT_EQ(Cameras::PreferredId(), "/dev/video4");
    Cameras::Prefer("");
    // An empty id is stored as null, so setting null afterwards is no change.
    EXPECT_TRUE(Cameras::PreferredId().isNull());
    Cameras::Prefer(QString());
    EXPECT_EQ(told, 2);
    // Dropping the token ends the subscription; the next change leaves the count at 2.
    token.reset();
    Cameras::Prefer("/dev/video5");
    EXPECT_EQ(told, 2);
    // Puts the shared preference back to automatic for tests that run later in this process.
    Cameras::Prefer(QString());
}
