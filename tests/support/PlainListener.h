#pragma once
// A plain TCP listener on 127.0.0.1 that never answers: the target of a
// redirect that must not be followed. The kernel completes a connection
// without accept, so whether anyone connected can be asked afterwards.
#include <string>

namespace vesk::test {

class PlainListener {
public:
    PlainListener();
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    bool isListening() const { return port_ > 0; }
    // "http://127.0.0.1:" and the port, then path.
    std::string url(const std::string& path) const;
    // True when a connection has arrived since the last call.
    bool wasConnected();

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace vesk::test
