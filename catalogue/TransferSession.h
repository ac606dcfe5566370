#pragma once
// One command's transfers over one libcurl handle. While a TransferSession
// lives, the client's transfers that use this stop share a handle, so a
// connection the server keeps open carries the next request too (no new TCP
// and TLS set-up per chunk or per package). Its end frees the handle and
// closes every connection: nothing stays connected between commands.
// Sessions of one client nest (the inner one joins the outer one); they are
// made and ended on the thread that makes the transfers. The stop must
// outlive the session: libcurl reports the closing of the session's sockets
// to it until the handle is freed.
#include "catalogue/HttpClient.h"

namespace vesk {

class TransferSession {
public:
    TransferSession(HttpClient& client, TransferStop& stop) : client_(client) { client_.beginSession(&stop); }
    ~TransferSession() { client_.endSession(); }
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

private:
    HttpClient& client_;
};

}  // namespace vesk
