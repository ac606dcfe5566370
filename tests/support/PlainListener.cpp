/*
 * Keeps a listening loopback socket on a port the kernel picks. The port is stored only after
 * bind, listen and getsockname have succeeded, so zero means not listening.
 */
#include "tests/support/PlainListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::test {

PlainListener::PlainListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
}

PlainListener::~PlainListener() {
    if (socket_ >= 0) ::close(socket_);
}

std::string PlainListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool PlainListener::wasConnected() {
    bool connected = false;
    for (;;) {
        // Taking each waiting connection off the queue leaves only later ones for the next call.
        // The socket is non-blocking, so an empty queue ends the loop.
        const int peer = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return connected;
        ::close(peer);
        connected = true;
    }
}

}  // namespace vesk::test
