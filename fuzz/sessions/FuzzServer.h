// The in-process server the session fuzz targets run against: a fixed clock, objects kept in
// memory, the sessions' object and unread services, console and error log silenced, and the
// login directory the target gives (one user, or two).
#pragma once

#include <cstdint>

#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace tw::fuzzing {

template <class Directory>
struct FuzzServer {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    Directory users;
    testing::MemObjStore store;
    sessions::SessionObjectServices services;
    std::uint8_t ids[2048] = {};
    FuzzServer() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::RecordPut16(kernel::ServerSysProfile().bytes, 996, 30);
        kernel::RecordPut16(kernel::ServerSysProfile().bytes, 1050, 45);
        sessions::SetLoginDirectory(&users);
        kernel::SetObjStore(&store);
        kernel::SetObjectServices(&services);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
        sessions::InstallUnreadServices();
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
    }
};

}  // namespace tw::fuzzing
