#pragma once
// libcurl loaded on first use. The program starts without libcurl and the few dozen libraries it pulls in (TLS,
// HTTP/2, LDAP, SSH, ...): the first transfer opens libcurl.so.4 with dlopen, resolves the functions its callers use
// into one table and runs curl_global_init, once per process, thread-safely. Only the .cpp files that make
// transfers include it (it pulls in curl's header, for the types and constants).
#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform {

// Every libcurl function the program calls.
#define HALCYRA_CURL_FUNCTIONS(X) \
  X(curl_global_init)             \
  X(curl_easy_init)               \
  X(curl_easy_setopt)             \
  X(curl_easy_perform)            \
  X(curl_easy_reset)              \
  X(curl_easy_getinfo)            \
  X(curl_easy_cleanup)            \
  X(curl_easy_strerror)           \
  X(curl_slist_append)            \
  X(curl_slist_free_all)

// The resolved functions; members are named as libcurl names them (curl->curl_easy_init()).
struct CurlFunctions {
#define HALCYRA_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_CURL_FUNCTIONS(HALCYRA_CURL_MEMBER)
#undef HALCYRA_CURL_MEMBER

  // The SONAME of libcurl's ABI (the same since libcurl 7.16).
  static constexpr const char* kInstalledLibrary = "libcurl.so.4";

  // Opens `file` and resolves every function (curl_global_init is not run). Nothing, with `error` naming the
  // library or function and the loader's reason, when one is missing.
  static std::unique_ptr<CurlFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded and initialised (curl_global_init) on the first call. Null when libcurl cannot be
// loaded or initialised; `error` then gets the reason, the same on every call.
const CurlFunctions* curl(std::string* error = nullptr);

}  // namespace platform
