#pragma once

#include <stdexcept>
#include <string>

namespace Tarnivex::Server {

// A shared library loaded by its file name at run time, so that a missing one only disables the feature
// that needs it. Closed when the owner goes.
class NativeLibrary {
public:
    // Throws std::runtime_error with the loader's message when the library cannot be loaded.
    explicit NativeLibrary(const std::string& fileName);
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    // The entry point `name` typed as F (write F as decltype(&the_function) of the library's header);
    // throws std::runtime_error with the loader's message when it is missing.
    template <typename F> F Function(const char* name) const { return reinterpret_cast<F>(Address(name)); }

private:
    void* Address(const char* name) const;

    void* handle_ = nullptr;
};

} // namespace Tarnivex::Server
