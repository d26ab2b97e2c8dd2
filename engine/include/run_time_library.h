// A shared library loaded at run time (dlopen) rather than linked: the sound libraries, loaded
// only where they play; the engine's network and decoding part; the engine itself, for the
// radio component's binding. Its entry points are resolved by name into the caller's table.
//
// Threads: any, but its owner alone opens and closes it; the caller keeps its table where every
// thread that uses it can see it. Header-only, no Qt.
#ifndef ZELVORNA_RUN_TIME_LIBRARY_H
#define ZELVORNA_RUN_TIME_LIBRARY_H

#include <array>
#include <cstddef>
#include <dlfcn.h>
#include <string>

namespace zelvorna {

class RunTimeLibrary {
public:
    RunTimeLibrary() = default;
    explicit RunTimeLibrary(const std::string& file) { open(file); }
    // Not closed on destruction: what was resolved from it stays valid until close(), or to the
    // process's end for a library nobody closes.
    ~RunTimeLibrary() = default;
    RunTimeLibrary(const RunTimeLibrary&) = delete;
    RunTimeLibrary& operator=(const RunTimeLibrary&) = delete;

    // True once loaded, now or before.
    bool open(const std::string& file) {
        if (!handle_)
            handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        return handle_ != nullptr;
    }
    // Only once nothing resolved from it can be called any more.
    void close() {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
        complete_ = true;
    }
    bool loaded() const { return handle_ != nullptr; }

    void* entry(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    template <typename Entry> void resolve(Entry& entry, const char* name) {
        entry = reinterpret_cast<Entry>(this->entry(name));
        complete_ = complete_ && entry != nullptr;
    }
    // Every name's entry point, null where the library lacks one.
    template <std::size_t N>
    std::array<void*, N> entries(const std::array<const char*, N>& names) const {
        std::array<void*, N> found{};
        for (std::size_t i = 0; i < N; ++i)
            found[i] = entry(names[i]);
        return found;
    }
    // The library was there and had every entry resolve() asked for.
    bool complete() const { return handle_ != nullptr && complete_; }

private:
    void* handle_ = nullptr;
    bool complete_ = true;
};

} // namespace zelvorna

#endif
