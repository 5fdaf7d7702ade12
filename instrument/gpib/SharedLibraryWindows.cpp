// Built on Windows only.
#include "instrument/gpib/SharedLibrary.h"

#include "instrument/gpib/WidePath.h"

#include <windows.h>

namespace gpib {
namespace {

bool hasFolder(const std::wstring& name) {
    return name.find_first_of(L"\\/:") != std::wstring::npos;
}

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        length ? utf8(std::wstring(text, length)) : "system error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

} // namespace

void SharedLibrary::limitSystemSearch() {
    // Every library the process loads from now on, the ones a driver imports included: the
    // program's folder and the system's, never the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& name, std::string& error) {
    std::wstring file = widePath(name);
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (hasFolder(file)) {
        // A file named by its path, made absolute: its imports are looked for in its own
        // folder and the system's, never in the current folder.
        const DWORD needed = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
        std::wstring full(needed, L'\0');
        const DWORD length = GetFullPathNameW(file.c_str(), needed, full.data(), nullptr);
        if (length > 0 && length < needed) {
            full.resize(length);
            file = full;
        }
        flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    }
    // The system adds ".dll" to a name without an extension; a trailing point stops that.
    const std::size_t base = file.find_last_of(L"\\/:");
    if (file.find(L'.', base == std::wstring::npos ? 0 : base + 1) == std::wstring::npos) {
        file += L'.';
    }
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, flags);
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
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(handle_), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return utf8(buffer);
}

} // namespace gpib
