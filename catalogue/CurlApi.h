#pragma once
// The few libcurl numbers and entry-point shapes the client uses. libcurl's
// own headers are not used: the library is bound at run time, and these
// values are part of its stable ABI.
#include <cstddef>

namespace vesk::curl {

// Option numbers (CURLOPTTYPE_LONG 0, OBJECTPOINT 10000, FUNCTIONPOINT 20000).
constexpr int optUrl = 10002;
constexpr int optNoSignal = 99;
constexpr int optFollowLocation = 52;
constexpr int optMaxRedirs = 68;
constexpr int optRedirProtocols = 182;
constexpr int optConnectTimeout = 78;
constexpr int optTimeout = 13;
constexpr int optUserAgent = 10018;
constexpr int optErrorBuffer = 10010;
constexpr int optWriteFunction = 20011;
constexpr int optWriteData = 10001;
constexpr int optCaInfo = 10065;

// CURLINFO_LONG + 2: the last response's HTTP status, filled into a long.
constexpr int infoResponseCode = 0x200002;

constexpr long globalAll = 3;        // CURL_GLOBAL_ALL
constexpr long protoHttps = 2;       // CURLPROTO_HTTPS
constexpr std::size_t errorSize = 256;  // CURL_ERROR_SIZE
constexpr int ok = 0;                // CURLE_OK

// CURLcode and the option/info enums are plain C enums, passed as int.
using GlobalInitFunction = int (*)(long flags);
using EasyInitFunction = void* (*)();
using EasySetoptFunction = int (*)(void* handle, int option, ...);
using EasyPerformFunction = int (*)(void* handle);
using EasyGetinfoFunction = int (*)(void* handle, int info, ...);
using EasyCleanupFunction = void (*)(void* handle);
using EasyStrerrorFunction = const char* (*)(int code);
using WriteFunction = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* context);

}  // namespace vesk::curl
