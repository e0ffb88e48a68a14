/*
 * Keeps a fixed-size table of network addresses to be told about a user's mail. Register adds an
 * address or renews its time stamp, NewItem and UserSession send to the entries of one mailbox
 * volume and user, and Expire frees those not renewed in time. The sign of an entry's volume is
 * its state: 0 is a free slot, positive receives new-item notices, negative is silent while the
 * user is logged in. Init must size the table first, since a table without slots refuses each new
 * address as full. Scans stop at highWater_, one past the highest slot ever filled.
 */
#include "tw/sessions/NotifyTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tw/kernel/Log.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/UserProfile.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ServerTime.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/UnreadTable.h"
#include "WireFields.h"

namespace tw::sessions {

namespace {
// Only the low 16 bits are stored, high byte first; PutBE32 relies on this when it passes v whole
// for the lower half.
void PutBE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void PutBE32(std::uint8_t* p, std::uint32_t v) {
    PutBE16(p, v >> 16);
    PutBE16(p + 2, v);
}
// Where the new-item message puts the item: its name (Pascal, at most 23 characters), then
// the fixed fields of its record (kind, 32-bit, flags, 32-bit, 16-bit, size), then its text.
constexpr int kNoticeName = 4;
// 4 + 1 length byte + 23 characters = 28.
constexpr int kNoticeFields = 28;
// The fixed fields take 1 + 4 + 2 + 4 + 2 + 2 = 15 bytes, so the text starts at 28 + 15 = 43.
constexpr int kNoticeText = 43;
}  // namespace

// An entry's address holds the tag in bytes 0 to 3, the length in 4 and 5, and the address proper
// from 6, all as Register wrote them.
std::uint32_t NotifyTable::Tag(const NotifyEntry& e) {
    return std::uint32_t(e.address[0]) << 24 | std::uint32_t(e.address[1]) << 16 | std::uint32_t(e.address[2]) << 8 |
           e.address[3];
}

int NotifyTable::AddressLength(const NotifyEntry& e) { return e.address[4] << 8 | e.address[5]; }

// A failed send is only logged, so one bad address does not keep a loop from reaching the rest.
// With no sender set, notices are dropped silently.
void NotifyTable::Send(const NotifyEntry& e, int code, const std::uint8_t* body) const {
    if (!sender_) return;
    if (Result r = sender_(e, code, body, kNotifyBodySize)) kernel::ErrorLog("Notify", r);
}

NotifyTable& NotifyTable::Server() {
    static NotifyTable table;
    return table;
}

Result NotifyTable::Init(int count) {
    try {
        entries_.assign(std::size_t(count < 0 ? 0 : count), NotifyEntry{});
    } catch (const std::bad_alloc&) {
        return 1002;
    }
    highWater_ = 0;
    return 0;
}

Result NotifyTable::Register(const std::uint8_t* address, int length, ConstStringPtr name, std::uint32_t tag) {
    if (length < 0 || length > kNotifyMaxAddress) return 1017;
    std::uint32_t sum = 0;
    // The entry keeps this sum in place of the name. Letter case counts: "Ab" gives 65 + 98 = 163,
    // "AB" 131.
    for (int i = 1; i <= name[0]; ++i) sum += name[i];
    std::uint32_t now = platform::NowServerTime();
    for (int i = 0; i < highWater_; ++i) {
        NotifyEntry& e = entries_[std::size_t(i)];
        if (e.volume != 0 && AddressLength(e) == length && e.nameSum == sum &&
            std::memcmp(e.address + 6, address, std::size_t(length)) == 0) {
            // A repeated registration renews only the stamp: an entry silenced by a login stays
            // silent, and no unread notice is sent again.
            e.stamp = now;
            return 0;
        }
    }
    NotifyEntry* free = nullptr;
    int index = 0;
    // This scan covers the whole table, not just up to highWater_, so it reuses the first gap or
    // else takes a slot never filled.
    for (; index < int(entries_.size()); ++index) {
        if (entries_[std::size_t(index)].volume == 0) {
            free = &entries_[std::size_t(index)];
            break;
        }
    }
    if (!free) {
        kernel::LogLine("Notify table is full");
        return 1018;
    }
    LoginDirectory* dir = GetLoginDirectory();
    if (!dir) return 1003;
    LoginAccount a;
    if (Result r = dir->FindUser(name, &a)) return r;
    if (!(a.kind == 1 || a.kind == 4 || a.kind == 5)) return 1003;
    // A user whose profile the directory names: the profile tells the mailbox, and whether it
    // holds mail the user has not read.
    std::int32_t volume = a.homeVolume ? a.homeVolume : 1;
    bool unread = false;
    if (a.profileFile) {
        kernel::UserProfile profile{};
        std::size_t size = sizeof profile;
        if (Result r = kernel::SaveUserProfile(a.profileVolume, a.profileFile, true, &profile, nullptr, &size, false)) {
            kernel::ErrorLog("Opening user profile", r);
            return r;
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(&profile);
        // The profile's mailbox reference is a 16-bit volume, a 32-bit number at +2 and a 32-bit
        // newest value at +6.
        std::int16_t boxVolume = std::int16_t(kernel::RecordGet16(p, kernel::kProfileMailboxAt));
        std::uint32_t box = kernel::RecordGet32(p, kernel::kProfileMailboxAt + 2);
        // Without a usable mailbox reference, the home volume, or 1 if that is 0, stays in force.
        if (boxVolume > 0 && box) {
            volume = boxVolume;
            std::uint32_t newest = std::max(kernel::RecordGet32(p, kernel::kProfileMailboxAt + 6),
                                            SysIDTable::Server().Lookup(boxVolume, box));
            kernel::ObjSpec folder{};
            folder.volume = a.profileVolume;
            folder.fileNumber = a.profileFile;
            UnreadTable marks;
            // If the stored marks cannot be loaded, unread stays false and the registration still
            // goes through.
            if (LoadStoredUnread(folder, &marks) == 0)
                unread = marks.Test(boxVolume, box, 0, 0, UnreadTable::kContainer, newest) != 0;
        }
    }
    // The slot is written only after every lookup has succeeded, so an earlier error return leaves
    // it free.
    std::memset(free, 0, sizeof *free);
    PutBE32(free->address, tag);
    free->address[4] = std::uint8_t(length >> 8);
    free->address[5] = std::uint8_t(length);
    std::memcpy(free->address + 6, address, std::size_t(length));
    free->nameSum = sum;
    free->volume = volume;
    free->userId = a.userId;
    free->stamp = now;
    // Filling slot index 4 raises the mark to 5; reusing a lower gap leaves it alone.
    if (index + 1 > highWater_) highWater_ = index + 1;
    if (unread) {
        std::uint8_t body[kNotifyBodySize] = {};
        PutBE16(body, 0xFFFF);
        Send(*free, kNotifyNewMail, body);
    }
    return 0;
}

void NotifyTable::Expire() {
    std::uint32_t now = platform::NowServerTime();
    for (int i = 0; i < highWater_; ++i) {
        NotifyEntry& e = entries_[std::size_t(i)];
        // Clearing the entry sets its volume to 0, which frees the slot. An entry whose age equals
        // the limit is kept.
        if (e.volume != 0 && ServerTimeDiff(e.stamp, now) > std::int32_t(kNotifyExpirySeconds))
            std::memset(&e, 0, sizeof e);
    }
}

int NotifyTable::NewItem(std::int32_t volume, std::uint32_t userId, const kernel::ItemRec& item) const {
    std::uint8_t body[kNotifyBodySize] = {};
    PutBE16(body, 0xFFFE);
    kernel::WireItemRec wire;
    kernel::ItemRecToWire(item, wire);
    ItemToWireText(wire);
    // The cut at 23 characters keeps the name from running into the fixed fields at 28.
    std::size_t n = std::min<std::size_t>(wire.name[0], 23);
    body[kNoticeName] = std::uint8_t(n);
    std::memcpy(body + kNoticeName + 1, wire.name + 1, n);
    std::uint8_t* f = body + kNoticeFields;
    f[0] = wire.kind;
    PutBE32(f + 1, wire.value6);
    // The unread flag is set only in the message; the caller's item is not changed.
    PutBE16(f + 5, wire.flags | kernel::kWireUnread);
    PutBE32(f + 7, wire.value16);
    PutBE16(f + 11, wire.value20);
    PutBE16(f + 13, std::uint16_t(wire.size));
    std::memcpy(body + kNoticeText, wire.text, sizeof wire.text);
    int told = 0;
    for (int i = 0; i < highWater_; ++i) {
        const NotifyEntry& e = entries_[std::size_t(i)];
        // Entries of logged-in users have a negative volume and so never match here.
        if (volume > 0 && e.volume == volume && e.userId == userId) {
            Send(e, kNotifyNewMail, body);
            // Counts the entries addressed, whether or not the send succeeded.
            ++told;
        }
    }
    return told;
}

int NotifyTable::UserSession(std::int32_t volume, std::uint32_t userId, bool loggingOut, bool send) {
    std::uint8_t body[kNotifyBodySize] = {};
    PutBE16(body, 0xFFFD);
    int changed = 0;
    // A login on volume 3 finds entries with 3 and turns them to -3; the logout looks for -3 and
    // turns them back to 3.
    std::int32_t match = loggingOut ? -volume : volume;
    for (int i = 0; i < highWater_; ++i) {
        NotifyEntry& e = entries_[std::size_t(i)];
        if (e.volume != 0 && e.userId == userId && e.volume == match) {
            // The sign changes before the send, so the sender is handed the entry in its new
            // state.
            e.volume = -e.volume;
            ++changed;
            if (send) Send(e, kNotifySessionEnded, body);
        }
    }
    return changed;
}

int NotifyTable::Used() const {
    int n = 0;
    // The comparison adds 1 for each slot in use; negative volumes count too.
    for (int i = 0; i < highWater_; ++i) n += entries_[std::size_t(i)].volume != 0;
    return n;
}

void NotifyTable::Dump() const {
    std::uint32_t now = platform::NowServerTime();
    for (int i = 0; i < highWater_; ++i) {
        const NotifyEntry& e = entries_[std::size_t(i)];
        if (e.volume == 0) continue;
        kernel::ConsolePrintf("%-2d", i + 1);
        // The second bound keeps the dump inside the address array whatever length the entry
        // holds.
        for (int k = 0; k < AddressLength(e) && k < kNotifyMaxAddress; ++k)
            kernel::ConsolePrintf("%02X", e.address[6 + k]);
        kernel::ConsolePrintf(" %d,%ld t=%lu\n", int(e.volume), long(e.userId),
                              static_cast<unsigned long>(now - e.stamp));
    }
}

}  // namespace tw::sessions
