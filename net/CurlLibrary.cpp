/*
 * Loads libcurl on the first call of curlLibrary(), fills a table of function pointers and runs
 * the global initialisation. Callers share that one table, or get nullptr if any of these steps
 * failed.
 */
#include "CurlLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

constexpr const char *kSoname = "libcurl.so.4";

// F is taken from the variable passed in, so its declared type must match the library function
// exactly; dlsym checks nothing.
template <typename F>
bool bind(void *handle, const char *name, F &out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

const CurlLibrary *load()
{
    void *handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "file transfers unavailable: %s\n", dlerror());
        return nullptr;
    }
    static CurlLibrary lib;
    CURLcode (*globalInit)(long) = nullptr;
    if (!bind(handle, "curl_global_init", globalInit) || !bind(handle, "curl_easy_init", lib.easy_init)
        || !bind(handle, "curl_easy_setopt", lib.easy_setopt) || !bind(handle, "curl_easy_perform", lib.easy_perform)
        || !bind(handle, "curl_easy_cleanup", lib.easy_cleanup)
        || !bind(handle, "curl_easy_strerror", lib.easy_strerror)) {
        std::fprintf(stderr, "file transfers unavailable: %s lacks a function\n", kSoname);
        dlclose(handle);
        return nullptr;
    }
    // Once per process: the global state is not set up and torn down around
    // every transfer. The library stays loaded to the end.
    if (globalInit(CURL_GLOBAL_ALL) != CURLE_OK) {
        std::fprintf(stderr, "file transfers unavailable: %s did not initialise\n", kSoname);
        return nullptr;
    }
    return &lib;
}

} // namespace

const CurlLibrary *curlLibrary()
{
    // Initialised once, even with several threads calling. A failed load is kept as nullptr and
    // not tried again.
    static const CurlLibrary *const lib = load();
    return lib;
}
