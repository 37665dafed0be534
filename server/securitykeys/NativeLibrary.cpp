/*
 * Wraps dlopen, dlsym and dlclose: the constructor opens the library, Address looks up symbols for
 * Function, and the destructor closes it, so pointers obtained from it must not outlive the
 * object.
 */
#include "server/securitykeys/NativeLibrary.h"

#include <dlfcn.h>

namespace Tarnivex::Server {

NativeLibrary::NativeLibrary(const std::string& fileName)
{
    // RTLD_NOW resolves the library's undefined symbols during loading, so an unmet dependency
    // fails here and not at a later call.
    handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* error = ::dlerror();
        throw std::runtime_error(error ? error : fileName + ": cannot be loaded");
    }
}

NativeLibrary::~NativeLibrary()
{
    if (handle_) {
        ::dlclose(handle_);
    }
}

void* NativeLibrary::Address(const char* name) const
{
    ::dlerror();
    // The preceding dlerror call discards any older message, so the text read after a failure
    // belongs to this lookup.
    void* address = ::dlsym(handle_, name);
    if (!address) {
        const char* error = ::dlerror();
        throw std::runtime_error(error ? error : std::string(name) + ": undefined symbol");
    }
    return address;
}

} // namespace Tarnivex::Server
