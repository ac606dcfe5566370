#pragma once
// The few libcurl numbers and entry-point shapes the client uses. libcurl's
// own headers are not used: the library is bound at run time, and these
// values are part of its stable ABI.
#include <cstddef>
#include <cstdint>

namespace vesk::curl {

// Option numbers (CURLOPTTYPE_LONG 0, OBJECTPOINT 10000, FUNCTIONPOINT 20000).
constexpr int optUrl = 10002;
constexpr int optNoSignal = 99;
constexpr int optFollowLocation = 52;
constexpr int optMaxRedirs = 68;
constexpr int optRedirProtocols = 182;
constexpr int optConnectTimeout = 78;
constexpr int optTimeoutMs = 155;
constexpr int optUserAgent = 10018;
constexpr int optErrorBuffer = 10010;
constexpr int optWriteFunction = 20011;
constexpr int optWriteData = 10001;
constexpr int optCaInfo = 10065;
// Only for transfers that another thread may stop.
constexpr int optNoProgress = 43;
constexpr int optXferInfoFunction = 20219;
constexpr int optXferInfoData = 10057;
constexpr int optSockOptFunction = 20148;
constexpr int optSockOptData = 10149;
constexpr int optCloseSocketFunction = 20208;
constexpr int optCloseSocketData = 10209;
// Resuming, response headers and "no data for a while".
constexpr int optRange = 10007;
constexpr int optHeaderFunction = 20079;
constexpr int optHeaderData = 10029;
constexpr int optLowSpeedLimit = 19;
constexpr int optLowSpeedTime = 20;
// CURLOPT_QUICK_EXIT (libcurl 7.87.0 and later; an older one refuses it): a
// stopped transfer does not wait for the resolver thread's name lookup.
constexpr int optQuickExit = 322;
// Where libcurl lacks it, the client looks the name up itself and hands the
// addresses over as CURLOPT_RESOLVE entries ("host:port:address,..."); the
// time the lookup took comes off the connect limit (CURLOPT_CONNECTTIMEOUT_MS).
constexpr int optResolve = 10203;
constexpr int optConnectTimeoutMs = 156;

// CURLINFO_LONG + 2: the last response's HTTP status, filled into a long.
constexpr int infoResponseCode = 0x200002;
// CURLINFO_LONG + 25: the system's error number of the last failed connect.
constexpr int infoOsErrno = 0x200019;

constexpr long globalAll = 3;           // CURL_GLOBAL_ALL
constexpr long protoHttps = 2;          // CURLPROTO_HTTPS
constexpr std::size_t errorSize = 256;  // CURL_ERROR_SIZE
constexpr int ok = 0;                   // CURLE_OK
// The result codes the client sorts into kinds of failure.
constexpr int errUnsupportedProtocol = 1;
constexpr int errCouldntResolveProxy = 5;
constexpr int errCouldntResolveHost = 6;
constexpr int errCouldntConnect = 7;
constexpr int errHttp2 = 16;
constexpr int errPartialFile = 18;
constexpr int errWriteError = 23;
constexpr int errOperationTimedOut = 28;
constexpr int errSslConnectError = 35;
constexpr int errAbortedByCallback = 42;
constexpr int errTooManyRedirects = 47;
constexpr int errGotNothing = 52;
constexpr int errSendError = 55;
constexpr int errRecvError = 56;
constexpr int errHttp2Stream = 92;
constexpr int sockOptOk = 0;     // CURL_SOCKOPT_OK
constexpr int sockOptError = 1;  // CURL_SOCKOPT_ERROR

// CURLcode and the option/info enums are plain C enums, passed as int.
using GlobalInitFunction = int (*)(long flags);
using EasyInitFunction = void* (*)();
using EasySetoptFunction = int (*)(void* handle, int option, ...);
using EasyPerformFunction = int (*)(void* handle);
using EasyGetinfoFunction = int (*)(void* handle, int info, ...);
using EasyCleanupFunction = void (*)(void* handle);
using EasyStrerrorFunction = const char* (*)(int code);
using EasyResetFunction = void (*)(void* handle);
// struct curl_slist is only ever handed back to libcurl: an opaque pointer here.
using SlistAppendFunction = void* (*)(void* list, const char* text);
using SlistFreeAllFunction = void (*)(void* list);
using HeaderFunction = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* context);
using WriteFunction = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* context);
// curl_off_t is 64 bits on every target; curl_socket_t is an int on Linux.
using XferInfoFunction = int (*)(void* context, std::int64_t downloadTotal, std::int64_t downloadNow,
                                 std::int64_t uploadTotal, std::int64_t uploadNow);
using SockOptFunction = int (*)(void* context, int socket, int purpose);
using CloseSocketFunction = int (*)(void* context, int socket);

}  // namespace vesk::curl
