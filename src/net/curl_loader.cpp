// libcurl is loaded when a command first reaches the network, not when the
// program starts: its own dependencies (TLS, Kerberos, LDAP, HTTP/2) are
// dozens of shared libraries, and loading them on every run would cost each
// command several times what its own work does. The functions the module
// uses are defined here under libcurl's names and call the library's own,
// found with dlopen on first use. Without the library, setting up fails
// with CURLE_FAILED_INIT and nothing else is reached.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

// The variadic functions are declared by the library with an enum before
// the "...": va_start on it is what the library itself does.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

void* library() {
  static void* handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
  });
  return handle;
}

// The library's own `name`, typed as `F`; null when it is not there.
template <class F>
F find(const char* name) {
  void* lib = library();
  if (lib == nullptr) return nullptr;
  return reinterpret_cast<F>(dlsym(lib, name));  // NOLINT(bugprone-casting-through-void)
}

// One option's value, read as libcurl reads it: by the range its number is in.
template <class Set, class Handle, class Option>
CURLcode forwardOption(Set set, Handle handle, Option option, va_list args) {
  const auto number = static_cast<long>(option);
  if (number < CURLOPTTYPE_OBJECTPOINT) return static_cast<CURLcode>(set(handle, option, va_arg(args, long)));
  if (number >= CURLOPTTYPE_OFF_T && number < CURLOPTTYPE_BLOB) {
    return static_cast<CURLcode>(set(handle, option, va_arg(args, curl_off_t)));
  }
  // Object and function pointers alike travel as one pointer.
  return static_cast<CURLcode>(set(handle, option, va_arg(args, void*)));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  static const auto real = find<CURLcode (*)(long)>("curl_global_init");
  return real == nullptr ? CURLE_FAILED_INIT : real(flags);
}

const char* curl_easy_strerror(CURLcode code) {
  static const auto real = find<const char* (*)(CURLcode)>("curl_easy_strerror");
  return real == nullptr ? "the HTTP library (libcurl) cannot be loaded" : real(code);
}

CURL* curl_easy_init() {
  static const auto real = find<CURL* (*)()>("curl_easy_init");
  return real == nullptr ? nullptr : real();
}

void curl_easy_cleanup(CURL* curl) {
  static const auto real = find<void (*)(CURL*)>("curl_easy_cleanup");
  if (real != nullptr) real(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
  static const auto real = find<CURLcode (*)(CURL*)>("curl_easy_perform");
  return real == nullptr ? CURLE_FAILED_INIT : real(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {  // NOLINT(cert-dcl50-cpp)
  static const auto real = find<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  const CURLcode code = forwardOption(real, curl, option, args);
  va_end(args);
  return code;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {  // NOLINT(cert-dcl50-cpp)
  static const auto real = find<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // Every piece of information is written through one pointer.
  const CURLcode code = real(curl, info, va_arg(args, void*));
  va_end(args);
  return code;
}

void curl_free(void* p) {
  static const auto real = find<void (*)(void*)>("curl_free");
  if (real != nullptr) real(p);
}

CURLM* curl_multi_init() {
  static const auto real = find<CURLM* (*)()>("curl_multi_init");
  return real == nullptr ? nullptr : real();
}

CURLMcode curl_multi_cleanup(CURLM* multi_handle) {
  static const auto real = find<CURLMcode (*)(CURLM*)>("curl_multi_cleanup");
  return real == nullptr ? CURLM_INTERNAL_ERROR : real(multi_handle);
}

CURLMcode curl_multi_add_handle(CURLM* multi_handle, CURL* curl_handle) {
  static const auto real = find<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_add_handle");
  return real == nullptr ? CURLM_INTERNAL_ERROR : real(multi_handle, curl_handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi_handle, CURL* curl_handle) {
  static const auto real = find<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_remove_handle");
  return real == nullptr ? CURLM_INTERNAL_ERROR : real(multi_handle, curl_handle);
}

CURLMcode curl_multi_perform(CURLM* multi_handle, int* running_handles) {
  static const auto real = find<CURLMcode (*)(CURLM*, int*)>("curl_multi_perform");
  return real == nullptr ? CURLM_INTERNAL_ERROR : real(multi_handle, running_handles);
}

CURLMcode curl_multi_poll(CURLM* multi_handle, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret) {
  static const auto real =
      find<CURLMcode (*)(CURLM*, struct curl_waitfd[], unsigned int, int, int*)>("curl_multi_poll");
  return real == nullptr ? CURLM_INTERNAL_ERROR : real(multi_handle, extra_fds, extra_nfds, timeout_ms, ret);
}

CURLMsg* curl_multi_info_read(CURLM* multi_handle, int* msgs_in_queue) {
  static const auto real = find<CURLMsg* (*)(CURLM*, int*)>("curl_multi_info_read");
  return real == nullptr ? nullptr : real(multi_handle, msgs_in_queue);
}

CURLMcode curl_multi_setopt(CURLM* multi_handle, CURLMoption option, ...) {  // NOLINT(cert-dcl50-cpp)
  static const auto real = find<CURLMcode (*)(CURLM*, CURLMoption, ...)>("curl_multi_setopt");
  if (real == nullptr) return CURLM_INTERNAL_ERROR;
  va_list args;
  va_start(args, option);
  const auto code = static_cast<CURLMcode>(forwardOption(real, multi_handle, option, args));
  va_end(args);
  return code;
}

CURLU* curl_url() {
  static const auto real = find<CURLU* (*)()>("curl_url");
  return real == nullptr ? nullptr : real();
}

void curl_url_cleanup(CURLU* handle) {
  static const auto real = find<void (*)(CURLU*)>("curl_url_cleanup");
  if (real != nullptr) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  static const auto real = find<CURLUcode (*)(CURLU*, CURLUPart, char**, unsigned int)>("curl_url_get");
  return real == nullptr ? CURLUE_OUT_OF_MEMORY : real(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  static const auto real = find<CURLUcode (*)(CURLU*, CURLUPart, const char*, unsigned int)>("curl_url_set");
  return real == nullptr ? CURLUE_OUT_OF_MEMORY : real(handle, what, part, flags);
}

}  // extern "C"
