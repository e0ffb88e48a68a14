/*
 * Builds and parses DDP and IPX datagrams, maps their addresses to UDP ports, and keeps a
 * directory of name entries through which processes find each other. Each entry is a file named by
 * the hex form of its key, holding one line of text with the address. RegisterName keeps that file
 * open and locked for as long as the name is held, and LookupName accepts an entry only while such
 * a lock is there. Keys should come from NbpKey or SapKey, whose upper case ListNames relies on.
 */
#include "tw/comm/DatagramNet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "HolderLock.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

namespace {
std::uint16_t gBase = 47000;
std::string gDir;

// Wire numbers go high byte first whatever the host's order: 0x1234 is stored as 0x12, 0x34.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t Get32(const std::uint8_t* p) { return (std::uint32_t(Get16(p)) << 16) | Get16(p + 2); }

const std::uint8_t kIpxNode[6] = {0, 0, 0x7F, 0, 0, 1};

// Writes two lowercase digits per byte, so a key holding '/' or '.' still makes one plain file
// name: "A:" becomes "413a". The unsigned loop variable keeps bytes above 0x7F from widening to
// more than two digits.
std::string Hex(const std::string& s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}
std::string Unhex(const std::string& s) {
    std::string out;
    // Takes digits in pairs; an odd one left at the end is dropped.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out += char(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16));
    return out;
}
}  // namespace

bool DgramAddress::operator==(const DgramAddress& o) const {
    return net == o.net && std::memcmp(node, o.node, 6) == 0 && socket == o.socket;
}

void SetDdpPortBase(std::uint16_t base) { gBase = base; }
std::uint16_t DdpPortBase() { return gBase; }
void SetNameDirectory(const std::string& dir) { gDir = dir; }

// Uses the directory set by the program, then a non-empty TW_NAMEDIR, then one per user under
// /tmp. It is worked out afresh on each call and must not change between RegisterName and
// DeregisterName, which finds a held name by its full path.
std::string NameDirectory() {
    if (!gDir.empty()) return gDir;
    if (const char* env = std::getenv("TW_NAMEDIR"); env && *env) return env;
    return "/tmp/tw-names-" + std::to_string(getuid());
}

DgramAddress LocalAddress(DgramFamily family, std::uint16_t socket) {
    DgramAddress a;
    a.net = 1;
    if (family == DgramFamily::kDdp)
        a.node[0] = 1;
    else
        std::memcpy(a.node, kIpxNode, 6);
    a.socket = socket;
    return a;
}

std::uint16_t UdpPortOf(DgramFamily family, const DgramAddress& a) {
    // An address other than this machine's own has no port here, and 0 tells the caller so.
    if (!(a == LocalAddress(family, a.socket))) return 0;
    if (family == DgramFamily::kDdp) {
        // DDP sockets run from 1 to 254 and are added to the base: socket 4 on the starting base
        // of 47000 gives port 47004. An IPX socket number is used as the port unchanged.
        if (a.socket == 0 || a.socket > 254) return 0;
        return std::uint16_t(gBase + a.socket);
    }
    return a.socket;
}

std::string AddressText(DgramFamily family, const DgramAddress& a) {
    char t[64];
    if (family == DgramFamily::kDdp)
        std::snprintf(t, sizeof t, "%lu.%lu.%lu", static_cast<unsigned long>(a.net), static_cast<unsigned long>(a.node[0]),
                      static_cast<unsigned long>(a.socket));
    else
        std::snprintf(t, sizeof t, "%08lX.%02X-%02X-%02X-%02X-%02X-%02X.%04X", static_cast<unsigned long>(a.net),
                      a.node[0], a.node[1], a.node[2], a.node[3], a.node[4], a.node[5], a.socket);
    return t;
}

int BuildDatagram(DgramFamily family, const DgramAddress& from, const DgramAddress& to, const std::uint8_t* data,
                  int n, std::uint8_t* out, std::size_t outSize) {
    int header = family == DgramFamily::kDdp ? kDdpHeaderSize : kIpxHeaderSize;
    int max = family == DgramFamily::kDdp ? kDdpMaxData : kIpxMaxData;
    // Negative n is ruled out first, because the cast to an unsigned size would turn it into a
    // huge number. Nothing is written to out on failure.
    if (n < 0 || n > max || std::size_t(header + n) > outSize) return -1;
    if (family == DgramFamily::kDdp) {
        Put16(out, std::uint32_t(header + n) & 0x3FF);  // hop count 0, length
        Put16(out + 2, 0);                               // no checksum
        Put16(out + 4, to.net);
        Put16(out + 6, from.net);
        out[8] = to.node[0];
        out[9] = from.node[0];
        out[10] = std::uint8_t(to.socket);
        out[11] = std::uint8_t(from.socket);
        out[12] = kDdpType;
    } else {
        Put16(out, 0xFFFF);
        Put16(out + 2, std::uint32_t(header + n));
        out[4] = 0;
        out[5] = kIpxPacketType;
        Put32(out + 6, to.net);
        std::memcpy(out + 10, to.node, 6);
        Put16(out + 16, to.socket);
        Put32(out + 18, from.net);
        std::memcpy(out + 22, from.node, 6);
        Put16(out + 28, from.socket);
    }
    if (n > 0) std::memcpy(out + header, data, std::size_t(n));
    return header + n;
}

int ParseDatagram(DgramFamily family, const std::uint8_t* in, std::size_t n, DgramAddress& from, DgramAddress& to,
                  const std::uint8_t*& data) {
    // DDP fills only the first node byte, and address comparison looks at all six, so the rest
    // must be zero. A rejected datagram also leaves both addresses cleared.
    from = to = DgramAddress{};
    if (family == DgramFamily::kDdp) {
        if (n < std::size_t(kDdpHeaderSize)) return -1;
        // The mask drops the bits above the ten-bit length, where the hop count sits, so a
        // datagram with a nonzero hop count still passes the length test.
        std::size_t len = Get16(in) & 0x3FF;
        // The stated length must equal the bytes received. As n was already found to cover the
        // header, the unsigned subtraction cannot wrap.
        if (len != n || in[12] != kDdpType || len - kDdpHeaderSize > std::size_t(kDdpMaxData)) return -1;
        to.net = Get16(in + 4);
        from.net = Get16(in + 6);
        to.node[0] = in[8];
        from.node[0] = in[9];
        to.socket = in[10];
        from.socket = in[11];
        // The data pointer refers into the input buffer, not to a copy, so it is good only as long
        // as that buffer is.
        data = in + kDdpHeaderSize;
        return int(len) - kDdpHeaderSize;
    }
    if (n < std::size_t(kIpxHeaderSize)) return -1;
    std::size_t len = Get16(in + 2);
    if (len != n || in[5] != kIpxPacketType || len - kIpxHeaderSize > std::size_t(kIpxMaxData)) return -1;
    to.net = Get32(in + 6);
    std::memcpy(to.node, in + 10, 6);
    to.socket = Get16(in + 16);
    from.net = Get32(in + 18);
    std::memcpy(from.node, in + 22, 6);
    from.socket = Get16(in + 28);
    data = in + kIpxHeaderSize;
    return int(len) - kIpxHeaderSize;
}

std::vector<std::uint8_t> BuildSapResponse(const std::vector<SapEntry>& entries) {
    // 24 bytes come before the entries and each entry takes 64, so two entries give 152 bytes. The
    // zero fill supplies the padding after short names.
    std::vector<std::uint8_t> out(22 + 2 + 64 * entries.size(), 0);
    Put16(out.data(), 0xFFFF);
    Put16(out.data() + 2, std::uint32_t(out.size()));
    out[5] = 4;
    Put16(out.data() + 16, 0x0452);
    Put16(out.data() + 22, 2);  // general service response
    std::uint8_t* e = out.data() + 24;
    for (const auto& s : entries) {
        Put16(e, s.type);
        // Cutting the name at 47 leaves at least one zero byte in its 48-byte field, which ends
        // the string.
        std::size_t n = std::min<std::size_t>(s.name.size(), 47);
        std::memcpy(e + 2, s.name.data(), n);
        Put32(e + 50, s.address.net);
        std::memcpy(e + 54, s.address.node, 6);
        Put16(e + 60, s.address.socket);
        Put16(e + 62, s.hops);
        e += 64;
    }
    return out;
}

std::vector<SapEntry> ParseSapResponse(const std::uint8_t* in, std::size_t n) {
    std::vector<SapEntry> out;
    // A short packet, a stated length that differs from n, or a code other than 2 gives an empty
    // list.
    if (n < 24 || Get16(in + 2) != n || Get16(in + 22) != 2) return out;
    // Bytes that do not make up a whole entry are ignored: 124 bytes hold one entry and 36 left
    // over.
    std::size_t count = (n - 24) / 64;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = in + 24 + 64 * i;
        SapEntry s;
        s.type = Get16(e);
        // A name that fills all 48 bytes has no zero at its end, so the scan is bounded by the
        // field.
        std::size_t len = 0;
        while (len < 48 && e[2 + len]) ++len;
        s.name.assign(reinterpret_cast<const char*>(e + 2), len);
        s.address.net = Get32(e + 50);
        std::memcpy(s.address.node, e + 54, 6);
        s.address.socket = Get16(e + 60);
        s.hops = Get16(e + 62);
        out.push_back(s);
    }
    return out;
}

// An empty zone becomes "*", and the whole key is put in upper case so that names match whatever
// their case: object "Bob", type "Tool" and no zone give "NBP:*:TOOL:BOB".
std::string NbpKey(const std::string& object, const std::string& type, const std::string& zone) {
    std::string k = "nbp:" + (zone.empty() ? std::string("*") : zone) + ":" + type + ":" + object;
    for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

// The type is written as four hex digits: type 4 and name "srv" give "SAP:0004:SRV".
std::string SapKey(std::uint16_t type, const std::string& name) {
    char t[8];
    std::snprintf(t, sizeof t, "%04X", type);
    std::string k = std::string("sap:") + t + ":" + name;
    for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

namespace {
// Reads the line RegisterName writes. All ten fields must be there and the family must be 0 for
// DDP or 1 for IPX; family and address are set only then.
bool ReadEntry(const std::string& path, DgramFamily& family, DgramAddress& a, long& pid) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    unsigned fam = 0, sock = 0;
    unsigned long net = 0;
    unsigned node[6] = {};
    int got = std::fscanf(f, "%u %lu %x %x %x %x %x %x %u %ld", &fam, &net, &node[0], &node[1], &node[2], &node[3],
                          &node[4], &node[5], &sock, &pid);
    std::fclose(f);
    if (got != 10 || fam > 1) return false;
    family = fam ? DgramFamily::kIpx : DgramFamily::kDdp;
    a.net = std::uint32_t(net);
    for (int i = 0; i < 6; ++i) a.node[i] = std::uint8_t(node[i]);
    a.socket = std::uint16_t(sock);
    return true;
}

// The names this process holds, by entry path: the entry's file stays open
// with a holder lock on it until the name is given up, so a reader knows the
// holder lives. Entries copied from a parent by a fork are not ours.
struct HeldName {
    // The process that registered the name. A forked child has a different id, so the entries it
    // inherits fail the test in OursToGiveUp.
    pid_t owner;
    // Closing this descriptor gives up the lock, unless a forked child still has a copy of it
    // open.
    int fd;
};
std::map<std::string, HeldName>& HeldNames() {
    static std::map<std::string, HeldName> held;
    return held;
}

bool OursToGiveUp(const std::string& path) {
    auto it = HeldNames().find(path);
    return it != HeldNames().end() && it->second.owner == getpid();
}

// True when a live holder, this process included, has the entry open with its lock.
bool Held(const std::string& path) {
    // A fresh open is a separate holder to the lock system, so even a lock this process took
    // through another descriptor shows up as held.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = detail::HolderLockHeld(fd, 0, 0);
    ::close(fd);
    return held;
}

// Lets go of the lock and the table entry but leaves the file in place; removing it is up to the
// caller.
void Forget(const std::string& path) {
    auto it = HeldNames().find(path);
    if (it == HeldNames().end()) return;
    ::close(it->second.fd);
    HeldNames().erase(it);
}
}  // namespace

Result RegisterName(const std::string& key, DgramFamily family, const DgramAddress& a) {
    std::string dir = NameDirectory();
    // The result is not looked at because the directory usually exists; if it could not be made,
    // opening the temporary file below fails.
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/" + Hex(key);
    // An entry whose holder has died, even one whose process id another process now has, is
    // taken over.
    if (!OursToGiveUp(path) && Held(path)) return kNameRegisterFailed;
    // The dot in the suffix makes ListNames pass over the temporary file, as hex names contain
    // none.
    std::string tmp = path + ".new" + std::to_string(getpid());
    // Close-on-exec keeps a program started by this process from inheriting the descriptor and
    // holding the lock after this process has ended.
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return kNameRegisterFailed;
    char line[96];
    int n = std::snprintf(line, sizeof line, "%u %lu %x %x %x %x %x %x %u %ld\n",
                          family == DgramFamily::kIpx ? 1u : 0u, static_cast<unsigned long>(a.net), a.node[0],
                          a.node[1], a.node[2], a.node[3], a.node[4], a.node[5], unsigned(a.socket),
                          long(getpid()));
    // The lock and the text are in place before the rename, so a reader that opens the final path
    // finds a complete entry whose holder shows as alive.
    bool ok = detail::TakeHolderLock(fd, 0, 0) == 0 && write(fd, line, std::size_t(n)) == n &&
              std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        ::close(fd);
        return kNameRegisterFailed;
    }
    // When this process registers a name again, the earlier descriptor is closed only now that the
    // new locked file has replaced the old one.
    Forget(path);
    HeldNames()[path] = {getpid(), fd};
    return 0;
}

Result DeregisterName(const std::string& key) {
    std::string path = NameDirectory() + "/" + Hex(key);
    // A name this process does not hold, or inherited through a fork, is left alone and counts as
    // success.
    if (!OursToGiveUp(path)) return 0;
    // The entry is removed only while it is still the one this process wrote.
    struct stat mine{}, named{};
    // Inode numbers are unique only within one device, so both are compared to tell whether the
    // path still leads to the open file.
    if (fstat(HeldNames()[path].fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
        unlink(path.c_str());
    Forget(path);
    return 0;
}

// The address may already be filled in when the result is false, as the text is read before the
// lock is tested; use it only on true.
bool LookupName(const std::string& key, DgramFamily& family, DgramAddress& a) {
    long pid = 0;
    std::string path = NameDirectory() + "/" + Hex(key);
    return ReadEntry(path, family, a, pid) && Held(path);
}

std::vector<std::string> ListNames(const std::string& prefix) {
    std::vector<std::string> keys;
    std::string up = prefix;
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    DIR* d = opendir(NameDirectory().c_str());
    if (!d) return keys;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // This passes over "." and ".." as well as entries still being written.
        if (n.find('.') != std::string::npos) continue;
        std::string k = Unhex(n);
        // No lock is tested here, so the list can include names whose holder has died; LookupName
        // tells which ones live.
        if (k.compare(0, up.size(), up) == 0) keys.push_back(k);
    }
    closedir(d);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace tw::comm
