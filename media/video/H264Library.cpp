/*
 * Binds the decoder's C functions at run time and serves them as one table shared by the whole
 * process. Get holds a lock while it opens the library and looks up each function by name, so
 * threads that call it together load it once. DlError turns the loader's message into the
 * exception text.
 */
#include "media/video/H264Library.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace Tarnivex::Media {
namespace {

std::string DlError(const std::string& fallback)
{
    // dlerror forgets its message once it has given it, so it is called once and the result kept.
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

void* Open()
{
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        const std::string local = folder + "/" + H264Library::FileName;
        if (void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return handle;
        }
    }
    void* handle = dlopen(H264Library::FileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw H264LibraryError(DlError(std::string(H264Library::FileName) + " introuvable"));
    }
    return handle;
}

template <typename Function> void Resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) {
        throw H264LibraryError(DlError(std::string(name) + " introuvable"));
    }
}

} // namespace

const H264Library& H264Library::Get()
{
    static std::mutex mutex;
    static H264Library library;
    static bool loaded = false;
    std::lock_guard lock(mutex);
    if (loaded) {
        return library;
    }
    // Never closed: FFmpeg's one-time allocations stay reachable for the life of the process.
    void* handle = Open();
    // Filled apart from the shared table: if one name is missing, Resolve throws before loaded is
    // set, and the next call starts again from Open.
    H264Library found;
    Resolve(handle, "tarnivex_h264_version", found.Version);
    Resolve(handle, "tarnivex_h264_create", found.Create);
    Resolve(handle, "tarnivex_h264_send", found.Send);
    Resolve(handle, "tarnivex_h264_receive", found.Receive);
    Resolve(handle, "tarnivex_h264_flush", found.Flush);
    Resolve(handle, "tarnivex_h264_destroy", found.Destroy);
    library = found;
    loaded = true;
    return library;
}

} // namespace Tarnivex::Media
