// A library the engine loads at run time (dlopen) rather than links: the sound libraries, loaded
// only where they play. Its entry points are resolved one by one into a table of the caller's.
//
// Threads: any; the caller keeps its table where every thread that uses it can see it.
#pragma once

#include <dlfcn.h>

namespace zelvorna {

class RunTimeLibrary {
public:
    explicit RunTimeLibrary(const char* file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}
    // Never closed: the entries resolved from it stay valid to the process's end.
    ~RunTimeLibrary() = default;
    RunTimeLibrary(const RunTimeLibrary&) = delete;
    RunTimeLibrary& operator=(const RunTimeLibrary&) = delete;

    template <typename Entry> void resolve(Entry& entry, const char* name) {
        entry = handle_ ? reinterpret_cast<Entry>(dlsym(handle_, name)) : nullptr;
        complete_ = complete_ && entry != nullptr;
    }
    // The library was there and had every entry asked for.
    bool complete() const { return handle_ != nullptr && complete_; }

private:
    void* handle_;
    bool complete_ = true;
};

} // namespace zelvorna
