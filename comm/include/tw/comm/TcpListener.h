// The listening side of TCP for a server: a listening link on one port
// that hands each accepted connection over as a protocol object of its own
// and goes on listening on the same socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/comm/CTWP.h"

namespace tw::comm {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on port (0: any free port) with a link of kind 8 (stream
    // framing) or 9 (serial framing); extraKeys are further link settings.
    // Needs InstallTransports. Returns 0 or the error of the link's creation
    // (1072 when the port is in use).
    Result Open(std::uint16_t port, int kind, const std::string& extraKeys);
    // One poll. When a connection has come in, accepted receives its
    // protocol object (connected, waiting for the caller's parameters
    // request) and the listener goes on with a new link on the same socket.
    // Returns 0, or the listening link's error (the listener is then closed).
    Result Accept(std::unique_ptr<CTWP>& accepted);
    // Stops listening.
    void Close();

    bool IsOpen() const { return link_ != nullptr; }
    // The port listened on (useful after Open with 0).
    std::uint16_t Port() const { return port_; }

private:
    Result OpenLink(int socket);

    std::unique_ptr<CTWP> link_;
    std::uint16_t port_ = 0;
    int kind_ = 8;
    std::string extra_;
};

}  // namespace tw::comm
