/*
 * Loads libcurl at run time and hands out a table of its functions. The first call of curl() opens
 * the library, fills the table through bind and initialises the library, with other callers held
 * until that is done. Any failure is kept as text, and every later call throws it again without a
 * new attempt.
 */
#include "services/http/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "services/http/http_client.h"

namespace qv::http {

namespace {

// The soname of the ABI the headers describe.
constexpr const char* kLibrary = "libcurl.so.4";

// F is deduced from the slot, so each symbol is cast to the type the curl headers declare for it.
// An absent symbol is added to missing and the lookups go on, so one error can name them all, as
// in "curl_url, curl_free".
template <class F>
void bind(void* lib, F& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot) missing += missing.empty() ? name : std::string(", ") + name;
}

}  // namespace

const CurlApi& curl() {
  static CurlApi api;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a request; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by others.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      failure = std::string(kLibrary) + " could not be loaded: " + (why ? why : "unknown error");
      return;
    }
    std::string missing;
    bind(lib, api.global_init, "curl_global_init", missing);
    bind(lib, api.easy_init, "curl_easy_init", missing);
    bind(lib, api.easy_cleanup, "curl_easy_cleanup", missing);
    bind(lib, api.easy_setopt, "curl_easy_setopt", missing);
    bind(lib, api.easy_getinfo, "curl_easy_getinfo", missing);
    bind(lib, api.easy_strerror, "curl_easy_strerror", missing);
    bind(lib, api.multi_init, "curl_multi_init", missing);
    bind(lib, api.multi_cleanup, "curl_multi_cleanup", missing);
    bind(lib, api.multi_add_handle, "curl_multi_add_handle", missing);
    bind(lib, api.multi_remove_handle, "curl_multi_remove_handle", missing);
    bind(lib, api.multi_perform, "curl_multi_perform", missing);
    bind(lib, api.multi_poll, "curl_multi_poll", missing);
    bind(lib, api.multi_wakeup, "curl_multi_wakeup", missing);
    bind(lib, api.multi_info_read, "curl_multi_info_read", missing);
    bind(lib, api.slist_append, "curl_slist_append", missing);
    bind(lib, api.slist_free_all, "curl_slist_free_all", missing);
    bind(lib, api.url, "curl_url", missing);
    bind(lib, api.url_cleanup, "curl_url_cleanup", missing);
    bind(lib, api.url_set, "curl_url_set", missing);
    bind(lib, api.url_get, "curl_url_get", missing);
    bind(lib, api.free, "curl_free", missing);
    // Must come before global_init is called, since that slot may itself be null.
    if (!missing.empty()) {
      failure = std::string(kLibrary) + " lacks " + missing;
      return;
    }
    // Before any other thread can use the library; the library stays loaded.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = std::string(kLibrary) + " could not be initialised";
    }
  });
  // Reading failure without a lock is fine: call_once makes the finished first run visible to each
  // thread that returns from it.
  if (!failure.empty()) throw HttpError(HttpError::Kind::Connect, failure);
  return api;
}

}  // namespace qv::http
