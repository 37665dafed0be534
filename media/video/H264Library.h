#pragma once

#include "tarnivex_h264.h"

#include <stdexcept>
#include <string>

namespace Tarnivex::Media {

// The decoding library could not be loaded or lacks one of its functions; the message is the loader's.
class H264LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The six functions of libtarnivex_h264, loaded by name on first use: first from the program's own
// folder, then through the system's dynamic loader. A failed load is tried again on the next use.
struct H264Library {
    decltype(&tarnivex_h264_version) Version = nullptr;
    decltype(&tarnivex_h264_create) Create = nullptr;
    decltype(&tarnivex_h264_send) Send = nullptr;
    decltype(&tarnivex_h264_receive) Receive = nullptr;
    decltype(&tarnivex_h264_flush) Flush = nullptr;
    decltype(&tarnivex_h264_destroy) Destroy = nullptr;

    static constexpr const char* FileName = "libtarnivex_h264.so";

    // The loaded library; throws H264LibraryError when it cannot be loaded. Never unloaded.
    static const H264Library& Get();
};

} // namespace Tarnivex::Media
