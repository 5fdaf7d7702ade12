/*
 * SharedLibrary on top of dlopen. load binds every symbol at once and keeps them out of the global
 * namespace. resolve looks names up in that handle, path reads the name the dynamic linker
 * recorded, and the destructor closes the handle.
 */
#include "instrument/gpib/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace gpib {

void SharedLibrary::limitSystemSearch() {}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& error) {
    // Clears any earlier error so that the reason read below belongs to this dlopen.
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : name + ": cannot be loaded";
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

void* SharedLibrary::resolve(const char* symbol) const { return dlsym(handle_, symbol); }

std::string SharedLibrary::path() const {
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
        return map->l_name;
    }
    return {};
}

} // namespace gpib
