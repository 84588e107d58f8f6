// libcurl, loaded when the first transfer needs it rather than when the program starts.
//
// libcurl brings some twenty libraries (TLS, Kerberos, LDAP, SSH...); mapping and relocating
// them costs a start more than the whole window does, and a run that fetches nothing
// (tessmoorquarvel-check --version, a window closed before its first check) needs none of
// them. The few entry points the checks use are defined here with libcurl's own signatures;
// each loads the library once, sets up its global state, and calls through. Executables link
// this in place of libcurl.
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace {

struct Api {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLHcode (*easyHeader)(CURL*, const char*, size_t, unsigned int, int, curl_header**) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    time_t (*getdate)(const char*, const time_t*) = nullptr;
    bool ready = false;
};

template <typename F>
bool find(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

// Loaded once, on whichever thread asks first; the others wait. The library stays for the life
// of the process. libcurl's global set-up is safe beside other threads since 7.84.
const Api& api() {
    static Api a;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        Api loaded;
        if (!find(library, "curl_global_init", loaded.globalInit) ||
            !find(library, "curl_easy_init", loaded.easyInit) ||
            !find(library, "curl_easy_cleanup", loaded.easyCleanup) ||
            !find(library, "curl_easy_perform", loaded.easyPerform) ||
            !find(library, "curl_easy_setopt", loaded.easySetopt) ||
            !find(library, "curl_easy_getinfo", loaded.easyGetinfo) ||
            !find(library, "curl_easy_header", loaded.easyHeader) ||
            !find(library, "curl_easy_strerror", loaded.easyStrerror) ||
            !find(library, "curl_slist_append", loaded.slistAppend) ||
            !find(library, "curl_slist_free_all", loaded.slistFreeAll) ||
            !find(library, "curl_url", loaded.url) ||
            !find(library, "curl_url_set", loaded.urlSet) ||
            !find(library, "curl_url_cleanup", loaded.urlCleanup) ||
            !find(library, "curl_getdate", loaded.getdate))
            return;
        loaded.ready = loaded.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        a = loaded;
    });
    return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long) {
    return api().ready ? CURLE_OK : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return api().ready ? api().easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (handle && api().ready)
        api().easyCleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
    return api().ready ? api().easyPerform(handle) : CURLE_FAILED_INIT;
}

// One argument follows the option; its type is told by the option's number range, as libcurl
// itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!api().ready)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = api().easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = api().easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        // A function pointer travels as one; libcurl reads it back as one.
        using Function = void (*)();
        result = api().easySetopt(handle, option, va_arg(arguments, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = api().easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = api().easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!api().ready)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return api().easyGetinfo(handle, info, target);
}

CURLHcode curl_easy_header(CURL* handle, const char* name, size_t index, unsigned int origin,
                           int request, curl_header** hout) {
    return api().ready ? api().easyHeader(handle, name, index, origin, request, hout)
                       : CURLHE_NOT_BUILT_IN;
}

const char* curl_easy_strerror(CURLcode code) {
    return api().ready ? api().easyStrerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return api().ready ? api().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list && api().ready)
        api().slistFreeAll(list);
}

CURLU* curl_url() {
    return api().ready ? api().url() : nullptr;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* content, unsigned int flags) {
    return api().ready ? api().urlSet(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* handle) {
    if (handle && api().ready)
        api().urlCleanup(handle);
}

time_t curl_getdate(const char* text, const time_t* unused) {
    return api().ready ? api().getdate(text, unused) : time_t(-1);
}

}  // extern "C"
