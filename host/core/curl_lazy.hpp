// libcurl brings some thirty libraries with it (Kerberos, LDAP, GnuTLS…) whose loading tripled the
// start of every `--call`. It is loaded on the first transfer instead, through this table.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

namespace kv::transfer {

struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
  CURLHcode (*easy_header)(CURL* handle, const char* name, size_t index, unsigned int origin,
                           int request, curl_header** hout);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
};

// The library, loaded and initialised once; null when it cannot be loaded (`load_error` says why).
const CurlApi* curl_api();
std::string curl_load_error();

}  // namespace kv::transfer
