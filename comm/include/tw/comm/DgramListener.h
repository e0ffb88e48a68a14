// The listening side over emulated AppleTalk or IPX for a server: a link
// that has registered the server's name and takes the clients' service
// packets (ServicePacket.h). A connection request gets a session link of its
// own, handed over as a protocol object whose client is set, and the reply
// names that link's address; with no session free the reply says so.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tw/comm/CTWP.h"
#include "tw/comm/DatagramNet.h"
#include "tw/comm/ServicePacket.h"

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
    // One poll: a connection request that arrived is answered. When hasSession says a
    // session is free, accepted receives the new session link's protocol object; when
    // not, the client is told so and *refused (may be null) is set. Packets with a wrong
    // check value count as none. 0, or the listening link's error (the listener is then
    // closed). A session link that cannot be opened is told to the client as a failure
    // (LinkFailedReply) and its code put into *linkError (may be null); *refused stays clear.
    // A session link made is first handed to onConnect with the request's data (the
    // 532-byte request buffer: the data, then zeros), which fills the reply's session
    // parameters (the 14 bytes at kConnectReplyParams).
    Result Accept(std::unique_ptr<CTWP>& accepted, const std::function<bool()>& hasSession, bool* refused,
                  Result* linkError = nullptr);
    // The same with a session always free.
    Result Accept(std::unique_ptr<CTWP>& accepted);
    void Close();
    bool IsOpen() const { return link_ != nullptr; }
    // Told of every notice packet (code 56) a poll takes in, with its sender's address.
    std::function<void(const DgramAddress& from, const ServicePacket& packet)> onNotice;
    std::function<void(CTWP& link, const std::uint8_t* request, std::uint8_t* params)> onConnect;
    // Sends one service packet to a client: 0, kLinkFailed when the listener is closed,
    // kMessageTooLarge for more than 255 data bytes, or the send's error.
    Result SendService(const DgramAddress& to, std::uint16_t identifier, std::uint8_t code,
                       const std::vector<std::uint8_t>& data);
    // The listening link's socket (for waiting on it), -1 when closed.
    int Socket() const;

private:
    Result OpenLink();
    // A session link for the client at that address: 0, or the link's error.
    Result OpenSessionLink(const DgramAddress& client, std::unique_ptr<CTWP>& out);

    std::unique_ptr<CTWP> link_;
    int kind_ = 1;
    std::string keys_;
};

}  // namespace tw::comm
