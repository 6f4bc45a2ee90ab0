// libcurl, loaded on the first file transfer. It brings a dozen libraries of
// its own (TLS, LDAP, SSH, IDN, ...), about 3 MB resident, that a station
// which never moves a file by FTP would otherwise keep mapped from start-up.
#pragma once

#include <curl/curl.h>

struct CurlLibrary {
    CURL *(*easy_init)();
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*easy_perform)(CURL *);
    void (*easy_cleanup)(CURL *);
    const char *(*easy_strerror)(CURLcode);
};

// The library, loaded and globally initialised once; nullptr, with a line
// on stderr, when it cannot be loaded.
const CurlLibrary *curlLibrary();
