#include "tw/comm/CSerPipe.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <pthread.h>
#include <unistd.h>

#include "HolderLock.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommEvents.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/Ticks.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

namespace {

#define TW_OFF(f) std::int16_t(offsetof(PipeKeys, f))
const foundation::KeyWord kPipeKeyTable[] = {
    {"PIPENUM", foundation::kKeyInt32, TW_OFF(pipeNum), 0, 0},
    {"ORIG", foundation::kKeyInt16, TW_OFF(orig), 0, 0},
    {"", 0, 0, 0, 0},
};
#undef TW_OFF

// Header words of a ring, shared with the other process: read and written
// atomically, indices with acquire and release so that the data they
// cover is seen complete.
enum : std::size_t { kMagic = 0, kFlags = 4, kSize = 8, kRead = 12, kWrite = 16, kBeat = 20, kReader = 24 };

std::uint32_t* Word(const PipeRing& ring, std::size_t off) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uintptr_t>(&ring) + off);
}
std::uint32_t Load(const PipeRing& ring, std::size_t off) { return __atomic_load_n(Word(ring, off), __ATOMIC_ACQUIRE); }

// Bits of a ring's flags word: its reader is attached; its reader found too few bytes and
// waits to be woken; its writer waits for room. A writer wakes the reader only when it waits, so a busy pair exchanges
// no wake-ups at all. Both sides set or clear the waiting bit with a full barrier between it
// and their look at the write index, so a wake is never lost.
constexpr std::uint32_t kAttached = 1;
constexpr std::uint32_t kWaiting = 2;
// Set by the ring's writer when the ring had no room for all its bytes: the reader wakes it
// once it has taken some.
constexpr std::uint32_t kWantsRoom = 4;
void Store(const PipeRing& ring, std::size_t off, std::uint32_t v) {
    __atomic_store_n(Word(ring, off), v, __ATOMIC_RELEASE);
}

// Process-wide table of the pipes this process has open. Entries of a
// parent process (after fork) count as free.
struct TableEntry {
    pid_t owner = 0;
    std::int32_t pipeNum = -1;
};
TableEntry gTable[8];

// Each end holds a lock on one byte of the block's file while it has the block open: the
// server byte 0, the client byte 1.
constexpr off_t kServerByte = 0;
constexpr off_t kClientByte = 1;

bool ByteHeld(int fd, off_t byte) { return detail::HolderLockHeld(fd, byte, 1); }
int LockByte(int fd, off_t byte) { return detail::TakeHolderLock(fd, byte, 1); }
using detail::Unlinked;

// The wake-up socket of this process, named by its process id.
int gWakeFd = -1;
pid_t gWakePid = 0;

// This process's id, asked of the system once (again after a fork).
pid_t gPid = 0;
pid_t Me() {
    static bool hooked = [] {
        pthread_atfork(nullptr, nullptr, [] { gPid = 0; });
        return true;
    }();
    (void)hooked;
    if (gPid == 0) gPid = getpid();
    return gPid;
}

void WakeAddress(pid_t pid, sockaddr_un& a, socklen_t& len) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    int n = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "tw-pipe-wake-%ld", long(pid));
    len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(n));
}

int EnsureWakeFd() {
    pid_t me = Me();
    if (gWakeFd >= 0 && gWakePid == me) return gWakeFd;
    if (gWakeFd >= 0) {
        // Inherited from the parent: its name is the parent's.
        ::close(gWakeFd);
        gWakeFd = -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a;
    socklen_t len;
    WakeAddress(me, a, len);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        ::close(fd);
        return -1;
    }
    gWakeFd = fd;
    gWakePid = me;
    WatchCommFdWith(fd, [](int wfd) {
        std::uint8_t arg = 2, b;
        while (recv(wfd, &b, 1, 0) == 1) arg = b;
        PostCommEvent(arg);
    });
    return fd;
}

}  // namespace

Result CheckPipeRing(const PipeRing& ring) {
    if (Load(ring, kMagic) != kPipeMagic || Load(ring, kSize) != kPipeRingSize) return kLinkFailed;
    if (Load(ring, kRead) >= kPipeRingSize || Load(ring, kWrite) >= kPipeRingSize) return kLinkFailed;
    return 0;
}

void CSerPipe::BlockName(std::int32_t pipeNum, char* out, std::size_t size) {
    if (pipeNum == 0)
        std::snprintf(out, size, "/Tarnwick-Pipe");
    else
        std::snprintf(out, size, "/Tarnwick-Pipe-%lu", static_cast<unsigned long>(pipeNum));
}

int CSerPipe::WakeFd() { return EnsureWakeFd(); }

CSerPipe::CSerPipe() {
    outputPending_ = &outPendingWord_;
    readStatus_ = &readStatusWord_;
}

CSerPipe::~CSerPipe() { Close(); }

Result CSerPipe::Open(const LinkSettings& settings, int) {
    Close();
    closing_ = false;
    ReadLinkKeys(settings, kPipeKeyTable, &keys_);
    if (keys_.pipeNum < 0) return kBadConnectionKind;
    pid_t me = Me();
    int freeEntry = -1;
    for (int i = 0; i < 8; ++i) {
        if (gTable[i].owner == me && gTable[i].pipeNum == keys_.pipeNum) {
            keys_.pipeNum = -1;
            return kPipeBusy;
        }
        if (gTable[i].owner != me && freeEntry < 0) freeEntry = i;
    }
    if (freeEntry < 0) {
        keys_.pipeNum = -1;
        return kNoFreeEntry;
    }
    char name[64];
    BlockName(keys_.pipeNum, name, sizeof name);
    auto fail = [&](Result r) {
        keys_.pipeNum = -1;
        return r;
    };
    bool creator = keys_.orig == 0;
    int fd = -1;
    if (creator) {
        // The block is this server's once it holds the server byte of a file still under the
        // name. A block whose server byte is free was left by a server that died: it is
        // removed from the name (under its lock, so that no other creator removes a newer
        // one) and made afresh, so a client still attached to it keeps the old file and sees
        // its server gone.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            bool made = true;
            int f = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (f < 0 && errno == EEXIST) {
                made = false;
                f = shm_open(name, O_RDWR | O_CLOEXEC, 0600);
                if (f < 0 && errno == ENOENT) continue;
            }
            if (f < 0) break;
            int held = LockByte(f, kServerByte);
            if (held == 1) {
                ::close(f);
                return fail(kInUse);
            }
            if (held < 0) {
                ::close(f);
                break;
            }
            const bool removed = Unlinked(f);
            if (made && !removed) {
                fd = f;
                break;
            }
            if (!made && !removed) shm_unlink(name);
            ::close(f);
        }
        if (fd < 0 || ftruncate(fd, off_t(kPipeBlockSize)) != 0) {
            if (fd >= 0) ::close(fd);
            CommLog("TW/Pipe: Could not %s pipe.", "create");
            return fail(kNoSocket);
        }
    } else {
        fd = shm_open(name, O_RDWR | O_CLOEXEC, 0600);
        struct stat st{};
        if (fd >= 0 && (fstat(fd, &st) != 0 || std::size_t(st.st_size) < kPipeBlockSize)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            CommLog("TW/Pipe: Could not %s pipe.", "open existing");
            return fail(kNoConnection);
        }
        // No server holds the block: it is one left by a server that died.
        if (!ByteHeld(fd, kServerByte)) {
            ::close(fd);
            return fail(kNoConnection);
        }
        int held = LockByte(fd, kClientByte);
        if (held != 0) {
            ::close(fd);
            return fail(held == 1 ? kInUse : kNoConnection);
        }
    }
    void* map = mmap(nullptr, kPipeBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        CommLog("TW/Pipe: Could not map pipe memory.");
        return fail(kNoSocket);
    }
    auto* first = static_cast<PipeRing*>(map);
    auto* second = first + 1;
    auto refuse = [&](Result r) {
        munmap(map, kPipeBlockSize);
        ::close(fd);
        return fail(r);
    };
    if (creator) {
        std::memset(map, 0, kPipeBlockSize);
        for (PipeRing* r : {first, second}) {
            Store(*r, kSize, kPipeRingSize);
            Store(*r, kMagic, kPipeMagic);
        }
        readRing_ = second;
        writeRing_ = first;
    } else {
        if (Load(*first, kMagic) != kPipeMagic || Load(*first, kSize) != kPipeRingSize) return refuse(kBadSharedBlock);
        if (!(Load(*second, kFlags) & kAttached)) return refuse(kNoConnection);
        readRing_ = first;
        writeRing_ = second;
    }
    fd_ = fd;
    block_ = static_cast<std::uint8_t*>(map);
    peerSeen_ = false;
    peerDead_ = false;
    aliveCheck_ = 0;
    beatKnown_ = false;
    gTable[freeEntry] = {me, keys_.pipeNum};
    tableEntry_ = freeEntry;
    EnsureWakeFd();
    Store(*readRing_, kReader, std::uint32_t(me));
    Heartbeat();
    __atomic_fetch_or(Word(*readRing_, kFlags), kAttached, __ATOMIC_ACQ_REL);
    return 0;
}

void CSerPipe::Close() {
    closing_ = true;
    if (block_) {
        Store(*readRing_, kReader, 0);
        __atomic_fetch_and(Word(*readRing_, kFlags), ~kAttached, __ATOMIC_ACQ_REL);
        Wake(*writeRing_, 2);
        if (Creator()) {
            // A ring the peer has not read to the end keeps what was written to it: the peer
            // reads it, then finds this side gone.
            Store(*readRing_, kMagic, 0);
            if (Load(*writeRing_, kRead) == Load(*writeRing_, kWrite)) Store(*writeRing_, kMagic, 0);
            // Still holding the server byte, so the name is this block's.
            char name[64];
            BlockName(keys_.pipeNum, name, sizeof name);
            if (!Unlinked(fd_)) shm_unlink(name);
        }
        munmap(block_, kPipeBlockSize);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    block_ = nullptr;
    readRing_ = writeRing_ = nullptr;
    if (tableEntry_ >= 0) gTable[tableEntry_] = {};
    tableEntry_ = -1;
    readPos_ = nullptr;
    readLeft_ = 0;
    readStatusWord_ = 0;
    writeBuf_.clear();
    writePos_ = 0;
    outPendingWord_ = 0;
    gathering_ = wakeOwed_ = false;
}

void CSerPipe::Heartbeat() {
    if (readRing_) Store(*readRing_, kBeat, NowTicks());
}

bool CSerPipe::PeerGone(const PipeRing& ring) {
    bool attached = (Load(ring, kFlags) & kAttached) != 0;
    if (attached) peerSeen_ = true;
    // A server waits for its first client; after that, a reader that has
    // detached, died or stopped beating is gone.
    if (!peerSeen_) return false;
    if (!attached) return true;
    // Asking the system whether the peer still holds its byte is dear: once in 64 calls.
    if ((++aliveCheck_ & 63) == 1 && fd_ >= 0 && !ByteHeld(fd_, Creator() ? kClientByte : kServerByte))
        peerDead_ = true;
    if (peerDead_) return true;
    // The beat is the peer's own tick count, and each process counts from its own start: so
    // its value says nothing here, only whether it still moves. The peer is gone once it has
    // stood still for the limit by this side's clock.
    const std::uint32_t beat = Load(ring, kBeat);
    const std::uint32_t now = NowTicks();
    if (!beatKnown_ || beat != beatSeen_) {
        beatKnown_ = true;
        beatSeen_ = beat;
        beatSeenAt_ = now;
        return false;
    }
    return std::int32_t(now - beatSeenAt_) > std::int32_t(kPipeHeartbeatLimit);
}

void CSerPipe::Wake(const PipeRing& ring, std::uint8_t arg) {
    std::uint32_t pid = Load(ring, kReader);
    if (pid == 0) return;
    if (pid_t(pid) == Me()) {
        PostCommEvent(arg);
        return;
    }
    int fd = EnsureWakeFd();
    if (fd < 0) return;
    sockaddr_un a;
    socklen_t len;
    WakeAddress(pid_t(pid), a, len);
    sendto(fd, &arg, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), len);
}

Result CSerPipe::Read(void* buffer, std::int32_t& count) {
    if (!readRing_) return kLinkFailed;
    if (readPos_) CommLog("TW/Pipe: Too many async reads issued!");
    readPos_ = nullptr;
    readStatusWord_ = 0;
    if (CheckPipeRing(*readRing_)) return kNothingYet;
    if (count <= 0) return 0;
    readPos_ = static_cast<std::uint8_t*>(buffer);
    readLeft_ = count;
    readStatusWord_ = 1;
    return Idle();
}

Result CSerPipe::WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) {
    pending = &spareWord_;
    if (closing_) return kNothingYet;
    if (!writeRing_ || CheckPipeRing(*writeRing_)) return kLinkFailed;
    if (count <= 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Pending output goes first; this write queues behind it.
    writeBuf_.insert(writeBuf_.end(), p, p + count);
    outPendingWord_ = 1;
    if (Result r = MoveIn()) return r;
    if (outPendingWord_) pending = &outPendingWord_;
    return 0;
}

Result CSerPipe::Write(const void* data, std::int32_t& count) {
    const std::int16_t* pending = nullptr;
    return WriteNotify(data, count, pending);
}

Result CSerPipe::MoveIn() {
    if (writePos_ >= writeBuf_.size()) return 0;
    if (CheckPipeRing(*writeRing_)) return kLinkFailed;
    // A second pass follows the request for room: the reader may have made room before it
    // could see the request.
    for (int pass = 0; pass < 2 && writePos_ < writeBuf_.size(); ++pass) {
        std::uint32_t r = __atomic_load_n(Word(*writeRing_, kRead), __ATOMIC_SEQ_CST);
        std::uint32_t w = Load(*writeRing_, kWrite);
        std::uint32_t room = kPipeRingSize - 1 - PipeRingBytes(r, w, kPipeRingSize);
        std::size_t left = writeBuf_.size() - writePos_;
        // Output that fits in half the ring goes in whole once there is room: the reader then
        // never finds part of a packet, which it would wait for to be woken again, and the
        // writer is woken for room when half the ring is free. Only a larger write is split.
        std::size_t n = left <= room ? left : left <= kPipeRingSize / 2 ? 0 : room;
        if (n > 0) {
            std::size_t first = kPipeRingSize - w;
            if (first > n) first = n;
            std::memcpy(writeRing_->data + w, writeBuf_.data() + writePos_, first);
            std::memcpy(writeRing_->data, writeBuf_.data() + writePos_ + first, n - first);
            w = std::uint32_t((w + n) % kPipeRingSize);
            __atomic_store_n(Word(*writeRing_, kWrite), w, __ATOMIC_SEQ_CST);
            writePos_ += n;
        }
        // A reader that waits is woken: it may wait for these bytes whatever the ring held
        // before (bytes it took after this side looked). While gathering, the wake waits until
        // the ring holds a share worth waking for, or the gathering ends, so that a reader
        // faster than this side is not woken for every packet; when the ring has no room for
        // the rest, the reader must make room now.
        if (__atomic_fetch_and(Word(*writeRing_, kFlags), ~kWaiting, __ATOMIC_SEQ_CST) & kWaiting) wakeOwed_ = true;
        if (wakeOwed_ && (!gathering_ || writePos_ < writeBuf_.size() ||
                          PipeRingBytes(r, w, kPipeRingSize) >= kPipeGatherWake)) {
            wakeOwed_ = false;
            Wake(*writeRing_, 2);
        }
        if (writePos_ < writeBuf_.size() && pass == 0)
            __atomic_fetch_or(Word(*writeRing_, kFlags), kWantsRoom, __ATOMIC_SEQ_CST);
    }
    if (writePos_ == writeBuf_.size()) {
        writeBuf_.clear();
        writePos_ = 0;
        outPendingWord_ = 0;
        PostCommEvent(1);
    }
    return 0;
}

void CSerPipe::GatherOutput(bool on) {
    gathering_ = on;
    if (on || !wakeOwed_) return;
    wakeOwed_ = false;
    if (writeRing_) Wake(*writeRing_, 2);
}

Result CSerPipe::Idle() {
    if (!readRing_) return 0;
    Heartbeat();
    if (outPendingWord_) {
        if (Result r = MoveIn()) return r;
        if (outPendingWord_ && PeerGone(*writeRing_)) return kLinkFailed;
    }
    if (!readPos_) return 0;
    if (CheckPipeRing(*readRing_)) {
        readPos_ = nullptr;
        readStatusWord_ = 0;
        return kLinkFailed;
    }
    std::uint32_t r = Load(*readRing_, kRead);
    std::uint32_t w = Load(*readRing_, kWrite);
    if (PipeRingBytes(r, w, kPipeRingSize) < std::uint32_t(readLeft_)) {
        // Too few bytes: ask the writer for a wake, then look once more, since the bytes may
        // have come before the writer could see the request.
        __atomic_fetch_or(Word(*readRing_, kFlags), kWaiting, __ATOMIC_SEQ_CST);
        w = __atomic_load_n(Word(*readRing_, kWrite), __ATOMIC_SEQ_CST);
    }
    if (PipeRingBytes(r, w, kPipeRingSize) < std::uint32_t(readLeft_)) {
        if (writeRing_ && (CheckPipeRing(*writeRing_) || PeerGone(*writeRing_))) {
            CommLog("TW/Pipe: Peer has gone.");
            readPos_ = nullptr;
            readStatusWord_ = 0;
            return kLinkFailed;
        }
        return 0;
    }
    std::size_t n = std::size_t(readLeft_);
    std::size_t first = kPipeRingSize - r;
    if (first > n) first = n;
    std::memcpy(readPos_, readRing_->data + r, first);
    std::memcpy(readPos_ + first, readRing_->data, n - first);
    __atomic_store_n(Word(*readRing_, kRead), std::uint32_t((r + n) % kPipeRingSize), __ATOMIC_SEQ_CST);
    readPos_ = nullptr;
    readLeft_ = 0;
    readStatusWord_ = 0;
    // The writer waits only on a ring too full for its write, and then asks for a wake. It is
    // woken once half the ring is free, not for every packet taken: a writer woken for one
    // packet's room would fill the ring again at once and wait anew, a wake per packet. A
    // reader that takes all there is always frees half the ring.
    if ((Load(*readRing_, kFlags) & kWantsRoom) &&
        kPipeRingSize - 1 - PipeRingBytes((r + n) % kPipeRingSize, w, kPipeRingSize) >= kPipeRingSize / 2 &&
        (__atomic_fetch_and(Word(*readRing_, kFlags), ~kWantsRoom, __ATOMIC_SEQ_CST) & kWantsRoom))
        Wake(*writeRing_, 1);
    PostCommEvent(2);
    return 0;
}

Result CSerPipe::GetStatus(std::uint16_t& flags, std::int32_t* count) {
    if (!readRing_) return kLinkFailed;
    if (flags & kDevLineUp) {
        bool up = writeRing_ && CheckPipeRing(*writeRing_) == 0 && !PeerGone(*writeRing_) &&
                  (Load(*writeRing_, kFlags) & kAttached);
        if (!up) flags &= std::uint16_t(~kDevLineUp);
    }
    if (flags & kDevInputWaiting) {
        std::uint32_t n = 0;
        if (CheckPipeRing(*readRing_) == 0) {
            n = PipeRingBytes(Load(*readRing_, kRead), Load(*readRing_, kWrite), kPipeRingSize);
            // A caller told of nothing may go to wait: it is woken when bytes come.
            if (n == 0) {
                __atomic_fetch_or(Word(*readRing_, kFlags), kWaiting, __ATOMIC_SEQ_CST);
                n = PipeRingBytes(Load(*readRing_, kRead), __atomic_load_n(Word(*readRing_, kWrite), __ATOMIC_SEQ_CST),
                                  kPipeRingSize);
            }
        }
        if (count) *count = std::int32_t(n);
        if (n == 0)
            flags &= std::uint16_t(~kDevInputWaiting);
        else
            PostCommEvent(2);
    }
    if (flags & kDevOutputPending) {
        std::uint32_t n = 0;
        if (writeRing_ && CheckPipeRing(*writeRing_) == 0)
            n = PipeRingBytes(Load(*writeRing_, kRead), Load(*writeRing_, kWrite), kPipeRingSize);
        if (count) *count = std::int32_t(n);
        if (n == 0) flags &= std::uint16_t(~kDevOutputPending);
    }
    return 0;
}

Result CSerPipe::Control(std::int32_t query) {
    if (!readRing_ || Load(*readRing_, kMagic) != kPipeMagic) return kLinkFailed;
    bool writeOk = writeRing_ && Load(*writeRing_, kMagic) == kPipeMagic;
    switch (query) {
        case 0:
            return writeOk ? 0 : kNoConnection;
        case 1:
            return writeOk ? 0 : 1;
        case 2:
            return writeOk && !PeerGone(*writeRing_) ? 0 : kLinkFailed;
        case 3:
            // Data left for a reader that has gone will never drain.
            if (!writeOk || CheckPipeRing(*writeRing_) || PeerGone(*writeRing_)) return 0;
            return Load(*writeRing_, kRead) != Load(*writeRing_, kWrite) ? 1 : 0;
        default:
            return kNotSupported;
    }
}

void CSerPipe::GetAddressText(int, StringPtr out) {
    char text[64];
    BlockName(keys_.pipeNum < 0 ? 0 : keys_.pipeNum, text, sizeof text);
    std::size_t n = std::strlen(text) - 1;
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, text + 1, n);
}

}  // namespace tw::comm
