#pragma once

#include <memory>
#include <string>

namespace gpib {

// A C library loaded at run time under exactly the name given: a path is loaded as that one
// file, a bare name through the system's normal library search (on Windows the system folders
// and the program's own, never the current folder). No prefix, suffix or version is added.
class SharedLibrary {
public:
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The loaded library, or nothing with the system's reason in `error`.
    // `name` in UTF-8.
    static std::unique_ptr<SharedLibrary> load(const std::string& name, std::string& error);
    // Once at start: the libraries that loaded ones import are looked for only in the
    // program's and the system's folders (Windows); nothing to do elsewhere.
    static void limitSystemSearch();

    void* resolve(const char* symbol) const;
    // Where the system found the library.
    std::string path() const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace gpib
