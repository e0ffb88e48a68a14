// The listening side over emulated AppleTalk or IPX for a server: a link
// that has registered the server's name and waits for a client; each
// client that speaks is handed over as a protocol object of its own and a
// new link takes over the name.
#pragma once

#include <memory>
#include <string>

#include "tw/comm/CTWP.h"

namespace tw::comm {

class DgramListener {
public:
    DgramListener() = default;
    ~DgramListener();
    DgramListener(const DgramListener&) = delete;
    DgramListener& operator=(const DgramListener&) = delete;

    // Registers server (kind 1 or 6 AppleTalk, 5 IPX) with further settings
    // (ZONE, NETWORK); needs InstallTransports. 0, or the error of the
    // link's creation (kNameRegisterFailed: the name is someone else's).
    Result Open(int kind, const std::string& server, const std::string& extraKeys);
    // One poll; accepted receives a client's protocol object once one has
    // spoken. 0, or the listening link's error (the listener is then closed).
    Result Accept(std::unique_ptr<CTWP>& accepted);
    void Close();
    bool IsOpen() const { return link_ != nullptr; }
    // The listening link's socket (for waiting on it), -1 when closed.
    int Socket() const;

private:
    Result OpenLink();

    std::unique_ptr<CTWP> link_;
    int kind_ = 1;
    std::string keys_;
};

}  // namespace tw::comm
