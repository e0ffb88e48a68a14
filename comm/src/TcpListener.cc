/*
 * Keeps one link listening and, when a caller arrives, gives that link away as the connection and
 * builds a new one around the same listening socket. Open starts it and Accept is polled; an error
 * while stepping closes it. Port, kind and extra keys are kept for each rebuild.
 */
#include "tw/comm/TcpListener.h"

#include <unistd.h>

#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CommErrors.h"
#include "ListeningStep.h"

namespace tw::comm {

TcpListener::~TcpListener() { Close(); }

Result TcpListener::OpenLink(int socket) {
    std::string keys = "TCPLOCPORT " + std::to_string(port_) + " TCPLISTEN 1 ORIG 0 MODEM 0 ";
    if (socket >= 0) keys += "TCPSOCKET " + std::to_string(socket) + " ";
    keys += extra_;
    LinkSettings s;
    s.keys1 = keys.c_str();
    Result r = CreateTWPConnection(link_, kind_, s, {}, 0);
    if (r) {
        if (socket >= 0) ::close(socket);
        return r;
    }
    auto* sess = dynamic_cast<CSessWTCP*>(link_->Session());
    if (!sess || !sess->Tcp()) {
        link_.reset();
        return kBadConnectionKind;
    }
    // Stores the port the session reports, so the next rebuild asks for that one.
    port_ = sess->Tcp()->LocalPort();
    return 0;
}

Result TcpListener::Open(std::uint16_t port, int kind, const std::string& extraKeys) {
    Close();
    port_ = port;
    kind_ = kind;
    extra_ = extraKeys;
    return OpenLink(-1);
}

Result TcpListener::Accept(std::unique_ptr<CTWP>& accepted) {
    accepted.reset();
    if (!link_) return kLinkFailed;
    bool arrived = false;
    if (Result r = StepListening(link_, arrived)) {
        Close();
        return r;
    }
    // Success with accepted still null means no caller yet.
    if (!arrived) return 0;
    auto* sess = static_cast<CSessWTCP*>(link_->Session());
    int listening = sess->Tcp()->TakeListeningSocket();
    accepted = std::move(link_);
    // The caller already owns a connection here despite the error, and link_ is empty, so later
    // Accepts fail until Open.
    if (listening < 0) return kLinkFailed;
    return OpenLink(listening);
}

void TcpListener::Close() { link_.reset(); }

}  // namespace tw::comm
