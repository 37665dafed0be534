// Loads the library by name at run time and resolves its six functions, as the console does.
#include "AccessUnits.h"
#include "tarnivex_h264.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace Kestova::Testing::Decoder {
namespace {

// Never closed, as in the console: unloading FFmpeg's dependencies would also unmap the globals through
// which they still reach their one-time allocations, and the leak checker would report those.
struct Library {
    void* handle = dlopen("libtarnivex_h264.so", RTLD_NOW | RTLD_LOCAL);
    template <typename Function> Function* Resolve(const char* name) const
    {
        return reinterpret_cast<Function*>(dlsym(handle, name));
    }
};

TEST(DecoderLoading, ResolvesTheSixFunctionsByNameAndDecodes)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto version = library.Resolve<decltype(tarnivex_h264_version)>("tarnivex_h264_version");
    auto create = library.Resolve<decltype(tarnivex_h264_create)>("tarnivex_h264_create");
    auto send = library.Resolve<decltype(tarnivex_h264_send)>("tarnivex_h264_send");
    auto receive = library.Resolve<decltype(tarnivex_h264_receive)>("tarnivex_h264_receive");
    auto flush = library.Resolve<decltype(tarnivex_h264_flush)>("tarnivex_h264_flush");
    auto destroy = library.Resolve<decltype(tarnivex_h264_destroy)>("tarnivex_h264_destroy");
    ASSERT_TRUE(version && create && send && receive && flush && destroy);
    EXPECT_NE(version(), nullptr);

    tarnivex_h264_decoder* decoder = create();
    ASSERT_NE(decoder, nullptr);
    int pictures = 0;
    tarnivex_h264_frame frame{};
    for (const Bytes& unit : SplitAccessUnits(ReadFile(TARNIVEX_H264_TEST_DATA "/baseline-64x48.h264"))) {
        ASSERT_EQ(send(decoder, unit.data(), static_cast<std::int32_t>(unit.size())), 0);
        while (receive(decoder, &frame) == 1) {
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 6);
    EXPECT_EQ(frame.width, 64);
    flush(decoder);
    destroy(decoder);
}

} // namespace
} // namespace Kestova::Testing::Decoder
