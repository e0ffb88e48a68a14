// The AppleTalk and IPX connection service over the emulated datagram
// networks: a listener per network that NetInfo switches on, registered under
// the server's name; a client that speaks is handed to a free network session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tw/Types.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/DgramListener.h"
#include "tw/sessions/TcpModule.h"

namespace tw::sessions {

struct NotifyEntry;

class DatagramModule {
public:
    static DatagramModule& Server();
    // Opens the listeners that info switches on under server's name; a listener that
    // cannot open is logged and left closed.
    void Open(const NetInfo& info, const std::string& server);
    // One poll of the listeners; a listener's error stops the service until Open again.
    void Accept();
    void Shutdown();
    // Whether the AppleTalk (false) or IPX (true) listener is open.
    bool Listening(bool ipx) const;
    // Clients turned away because no network session was free.
    std::uint32_t Refused() const { return refused_; }

    // Sends a notify-table message to the client whose address the entry holds: 0, 1017 for
    // an address no listener of this server gave, or the listener's error.
    Result SendNotice(const NotifyEntry& to, int code, const std::uint8_t* body, int length);

private:
    // A notice packet (code 56): a registration of a notification client, its data the user's
    // name (a Pascal string of at most 31 characters).
    void TakeNotice(bool ipx, const comm::DgramAddress& from, const comm::ServicePacket& packet);
    void Poll(std::unique_ptr<comm::DgramListener>& listener, bool ipx);

    std::unique_ptr<comm::DgramListener> appleTalk_;
    std::unique_ptr<comm::DgramListener> ipx_;
    bool stopped_ = false;
    std::uint32_t refused_ = 0;
};

}  // namespace tw::sessions
