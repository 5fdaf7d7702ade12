// Built on Windows only.
#include "instrument/gpib/SharedLibrary.h"

#include <windows.h>

namespace gpib {
namespace {

bool hasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length ? std::string(text, length) : "system error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

} // namespace

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& error) {
    std::string file = name;
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (hasFolder(name)) {
        // A file named by its path: made absolute, so that its own folder serves its imports.
        char full[MAX_PATH * 4];
        const DWORD length =
            GetFullPathNameA(file.c_str(), static_cast<DWORD>(sizeof full), full, nullptr);
        if (length > 0 && length < sizeof full) {
            file.assign(full, length);
        }
        flags = LOAD_WITH_ALTERED_SEARCH_PATH;
    }
    // The system adds ".dll" to a name without an extension; a trailing point stops that.
    const std::size_t base = file.find_last_of("\\/:");
    if (file.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) {
        file += '.';
    }
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, flags);
    if (!module) {
        error = name + ": " + systemMessage(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

void* SharedLibrary::resolve(const char* symbol) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

std::string SharedLibrary::path() const {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(handle_), buffer,
                                            static_cast<DWORD>(sizeof buffer));
    return std::string(buffer, length);
}

} // namespace gpib
