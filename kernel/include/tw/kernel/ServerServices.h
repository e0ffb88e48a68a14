// What the kernel calls of the later server subsystems: the sessions and object
// protocol, and mail transfer with its unread tables and remote monitor. Each
// subsystem installs its implementation at start-up; until then the defaults
// below answer (no link, no echo, nothing unread).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

struct SessionRecord;

// Fields of a server time (seconds since 1904).
struct DateFields {
    int year, month, day, hour, minute, second;
    int weekday;  // 0 Sunday
};

class SessionServices {
public:
    virtual ~SessionServices() = default;
    // Polls the session's link so its packets keep flowing while its task sleeps.
    virtual void PollSessionLink(SessionRecord& session) {}
    // The speed index of the session's link (100 when unknown); false without a link.
    virtual bool SessionLinkSpeed(SessionRecord& session, int* speedIndex) { return false; }
    // The object-type flag word of an item type (the standard table unless replaced); 0 for an
    // unknown type.
    virtual std::uint16_t ObjTypeFlags(int type);
    // Server time to date fields (a plain calendar conversion unless replaced).
    virtual void MacSecondsToDate(std::uint32_t seconds, DateFields& out);
};

class TransferServices {
public:
    virtual ~TransferServices() = default;
    // Sends a piece of a log line to an attached remote monitor.
    virtual void RemoteLogEcho(const char* text) {}
    // Non-zero when the item (mode 0) or the container (mode 1) is unread for the user.
    virtual int UnreadTableTest(LBHandle table, std::int16_t volume, std::uint32_t file,
                                std::uint32_t itemId, std::uint16_t bitIndex, int mode,
                                std::int32_t ownValue) {
        return 0;
    }
    // Notes an item in the unread table; 0 or a result code.
    virtual Result UnreadTableNote(LBHandle table, std::int16_t volume, std::uint32_t file,
                                   std::uint32_t itemId, std::uint16_t bitIndex, int* flagOut,
                                   void* ocb, int itemIndex) {
        return 0;
    }
};

// The installed services (the defaults until a subsystem installs its own).
SessionServices& Sessions();
TransferServices& Transfer();
// Install (null: back to the default); return the previous one (null for the default).
SessionServices* SetSessionServices(SessionServices* services);
TransferServices* SetTransferServices(TransferServices* services);

// The calendar conversion that SessionServices uses by default.
void SecondsToDateFields(std::uint32_t seconds, DateFields& out);

}  // namespace tw::kernel
