/*
 * Drives a serial line through a non-blocking descriptor. Open turns the port name into a device
 * path, locks the device, sets raw mode, speed and handshake, and then hands the descriptor to
 * WatchCommFd. Read and WriteNotify move what they can at once and leave the rest as one pending
 * read and one pending write, which Idle carries on and announces with PostCommEvent. Purge drops
 * pending transfers, and changes of speed or handshake go through it first. Carrier loss comes
 * back as a result, while driver error counts only reach the trace log.
 */
#include "tw/comm/CSerWin.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "SerialSpeed.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/CommEvents.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm {

namespace {

#define TW_OFF(f) std::int16_t(offsetof(SerialKeys, f))
// Each row ties a settings keyword to a field of SerialKeys by byte offset. Offsets are stored in
// 16 bits, and the row with the empty name must stay last.
const foundation::KeyWord kSerialKeyTable[] = {
    {"PORT", foundation::kKeyPString, TW_OFF(port), 19, 1121},
    {"CONFIG", foundation::kKeyInt32, TW_OFF(config), 0, 1123},
    {"HWHS", foundation::kKeyInt16, TW_OFF(hwhs), 0, 1125},
    {"XONXOFF", foundation::kKeyInt16, TW_OFF(xonXoff), 0, 1129},
    {"BUFSIZE", foundation::kKeyInt16, TW_OFF(bufSize), 0, 1119},
    {"", 0, 0, 0, 0},
};
#undef TW_OFF

bool gTrace = false;
// Shared by all ports, so the DTR/DSR notice is logged once per process and not on each
// SetHandshake call.
bool gDsrLogged = false;

// The map is built on first use, so SetComPortPath also works when called during static
// initialization.
std::map<int, std::string>& ComPaths() {
    static std::map<int, std::string> paths;
    return paths;
}

// The index is the speed code, and the order is not ascending: code 6 is 38400, code 7 is 14400
// and code 8 is 57600. Reordering the entries would change what configured codes mean.
const std::int32_t kCodeRates[9] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 14400, 57600};

}  // namespace

// An empty path removes the override, and COMn falls back to its /dev/ttyS name.
void SetComPortPath(int n, const std::string& path) {
    if (path.empty())
        ComPaths().erase(n);
    else
        ComPaths()[n] = path;
}

// A leading slash marks a finished path. COM plus a number from 1 up, in either case, uses the
// override or counts from zero, so COM3 becomes /dev/ttyS2. Everything else goes under /dev,
// including COM0, which becomes /dev/COM0.
std::string SerialPortPath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm')) {
        int n = std::atoi(name.c_str() + 3);
        if (n >= 1) {
            auto it = ComPaths().find(n);
            if (it != ComPaths().end()) return it->second;
            return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + name;
}

// Values 0 to 8 are table codes and others are taken as rates, so 7 gives 14400 and 20000 gives
// 19200. Rates from 1 up to 9599 pass unchanged. Zero or less gives 0, which SetSpeed refuses.
std::int32_t SerialRateForCode(std::int32_t code) {
    std::int32_t rate = code >= 0 && code <= 8 ? kCodeRates[code] : code;
    if (rate < 1) return 0;
    if (rate >= 256000) return 256000;
    if (rate >= 128000) return 128000;
    // This step and the next begin below the rate they return: 110000 becomes 115200 and 56000
    // becomes 57600. The other steps round down.
    if (rate >= 110000) return 115200;
    if (rate >= 56000) return 57600;
    if (rate >= 38400) return 38400;
    if (rate >= 19200) return 19200;
    if (rate >= 14400) return 14400;
    if (rate >= 9600) return 9600;
    return rate;
}

void SetSerialTrace(bool on) { gTrace = on; }

CSerWin::CSerWin() {
    ReadCommSwitches();
    // These pointers lead to words inside this object, so whoever polls them sees a transfer end
    // without a call. A plain copy of the object would still point at the words of the first one.
    outputPending_ = &writeBusy_;
    readStatus_ = &readBusy_;
}

CSerWin::~CSerWin() {
    if (fd_ >= 0) {
        Purge(true, true);
        SetHandshake(0, 0);
        // Unwatch before closing, because the system may give the same number to the next
        // descriptor opened.
        UnwatchCommFd(fd_);
        ::close(fd_);
    }
}

// The second argument tells whether output is left over. WriteNotify calls this after storing a
// remainder, and Idle after sending it.
void CSerWin::Watch() { WatchCommFd(fd_, writeBusy_ != 0); }

Result CSerWin::Open(const LinkSettings& settings, int mode) {
    if (Result r = CSerIO::Open(settings, mode)) return r;
    ReadLinkKeys(settings, kSerialKeyTable, &keys_);
    std::string name(reinterpret_cast<const char*>(keys_.port + 1), keys_.port[0]);
    path_ = SerialPortPath(name);
    // O_NONBLOCK keeps open from waiting for carrier and makes the transfer loops stop with
    // EAGAIN. O_NOCTTY keeps the line from becoming the controlling terminal.
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    Result r = 0;
    if (fd < 0) {
        r = (errno == EACCES || errno == EBUSY || errno == EPERM) ? Result(kInUse)
            : errno == ENOMEM                                     ? Result(kNoMemory)
                                                                  : Result(kPortOpenFailed);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another program holds the port.
        ::close(fd);
        r = kInUse;
    } else if (!isatty(fd)) {
        ::close(fd);
        r = kPortOpenFailed;
    }
    if (r) {
        if (gTrace) CommLog("TWP/Serial: [%s] Initialization error %lu", path_.c_str(), static_cast<unsigned long>(r));
        return r;
    }
    // flock binds only programs that also ask for the lock; TIOCEXCL makes the kernel itself
    // refuse further opens by unprivileged processes.
    ioctl(fd, TIOCEXCL);
    // From here on a failing step returns with fd_ still set, and the destructor closes it.
    fd_ = fd;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return kBadConnectionKind;
    cfmakeraw(&t);
    // CLOCAL makes the driver ignore the carrier line, so its loss does not hang up the port;
    // CheckCarrier looks at it instead.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;  // with the descriptor non-blocking: "nothing yet" reads as EAGAIN
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return kBadConnectionKind;
    serial_icounter_struct ic{};
    // The driver's counters are cumulative, so their present values become the baseline for
    // ReportCommErrors, which uses the same index order. A device without counters leaves
    // haveCounts_ false and reports nothing.
    haveCounts_ = ioctl(fd_, TIOCGICOUNT, &ic) == 0;
    if (haveCounts_) {
        counts_[0] = ic.frame;
        counts_[1] = ic.overrun;
        counts_[2] = ic.parity;
        counts_[3] = ic.brk;
        counts_[4] = ic.buf_overrun;
    }
    if (Result s = SetSpeed(keys_.config)) return s;
    // Bytes that arrived under the former settings are dropped, with handshaking off, before the
    // wanted handshake takes effect.
    Purge(true, true);
    SetHandshake(0, 0);
    Purge(true, true);
    SetHandshake(keys_.hwhs, keys_.xonXoff);
    Watch();
    return 0;
}

Result CSerWin::SetSpeed(std::int32_t code) {
    std::int32_t rate = SerialRateForCode(code);
    if (rate < 1 || fd_ < 0) return kBadConnectionKind;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return kBadConnectionKind;
    // cfmakeraw clears IXON, so the speed has to be set before the handshake, as Open does.
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;  // with the descriptor non-blocking: "nothing yet" reads as EAGAIN
    t.c_cc[VTIME] = 0;
    // TCSANOW acts at once, so bytes still queued would otherwise go out at the new speed.
    Purge(true, true);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return kBadConnectionKind;
    if (!detail::SetLineRate(fd_, rate)) return kBadConnectionKind;
    speedCode_ = code;
    return 0;
}

// Mode 1 asks for RTS/CTS, 2 for DTR/DSR and 3 for both; other values turn RTS/CTS off. Unsent
// output is lost, so let it drain before calling.
Result CSerWin::SetHandshake(std::int16_t mode, std::int16_t xonXoff) {
    Purge(false, true);
    if (fd_ < 0) return kBadConnectionKind;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return kBadConnectionKind;
    handshake_ = mode;
    if (xonXoff)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (mode == 1 || mode == 3)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    if ((mode == 2 || mode == 3) && !gDsrLogged) {
        // No DTR/DSR flow control on this system: DTR stays raised while
        // the port is open and DSR is not watched.
        gDsrLogged = true;
        CommLog("TWP/Serial: [%s] DTR/DSR handshake not available; DTR held raised", path_.c_str());
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return kBadConnectionKind;
    int dtr = TIOCM_DTR;
    // The result is ignored, so a device without modem lines can still have its handshake set.
    ioctl(fd_, TIOCMBIS, &dtr);
    return 0;
}

// Codes 0 and 1 raise and drop DTR, 2 and 3 switch carrier checking on and off. Code 4 returns
// before the purge and leaves pending output alone; the others discard it, unknown codes included.
Result CSerWin::Control(std::int32_t code) {
    if (code == 4) return 0;
    Purge(false, true);
    if (fd_ < 0) return kBadConnectionKind;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return kBadConnectionKind;
    int dtr = TIOCM_DTR;
    switch (code) {
        case 0:
            // Lines a pseudo-terminal lacks are not an error.
            if (ioctl(fd_, TIOCMBIS, &dtr) != 0 && errno != ENOTTY && errno != EINVAL) return kBadConnectionKind;
            return 0;
        case 1:
            if (ioctl(fd_, TIOCMBIC, &dtr) != 0 && errno != ENOTTY && errno != EINVAL) return kBadConnectionKind;
            return 0;
        case 2:
            carrierChecking_ = true;
            return 0;
        case 3:
            carrierChecking_ = false;
            return 0;
        default:
            return 0;
    }
}

Result CSerWin::CheckCarrier() {
    if (!carrierChecking_ || fd_ < 0) return 0;
    int lines = 0;
    bool assumed = false;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        if (lines & TIOCM_CAR) return 0;
    } else {
        // A device without modem lines (a pseudo-terminal) has carrier while
        // its other end is there.
        pollfd p{fd_, POLLIN, 0};
        // The zero timeout only samples the state, and the kernel reports POLLHUP and POLLERR
        // without being asked for them.
        if (poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR))) return 0;
        assumed = true;
    }
    if (gTrace)
        CommLog("TWP/Serial: [%s] Loss of carrier %s.", path_.c_str(), assumed ? "assumed" : "detected");
    ReportCommErrors();
    return kCarrierLost;
}

// Compares the counters with the last ones seen and then moves the baseline, even with tracing
// off. A frame count going from 2 to 3 is thus traced once at most, and the result is 0 in every
// case.
Result CSerWin::ReportCommErrors() {
    if (fd_ < 0 || !haveCounts_) return 0;
    serial_icounter_struct ic{};
    if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) return 0;
    int now[5] = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    bool any = false;
    for (int i = 0; i < 5; ++i) any |= now[i] != counts_[i];
    if (any && gTrace) {
        char line[160];
        std::snprintf(line, sizeof line, "TWP/Serial: [%s] Detected error(s):%s%s%s%s%s", path_.c_str(),
                      now[3] != counts_[3] ? " BREAK" : "", now[0] != counts_[0] ? " FRAME" : "",
                      now[1] != counts_[1] ? " OVERRUN" : "", now[4] != counts_[4] ? " RXFULL" : "",
                      now[2] != counts_[2] ? " RXPARITY" : "");
        CommLog("%s", line);
    }
    std::memcpy(counts_, now, sizeof counts_);
    return 0;
}

// Goes on until the whole count is in. With 10 bytes wanted and 4 ready, readPos_ moves by 4,
// readLeft_ becomes 6 and readBusy_ stays set, so Idle returns here for the rest.
Result CSerWin::ReadSome(const char*) {
    while (readLeft_ > 0) {
        ssize_t n = ::read(fd_, readPos_, std::size_t(readLeft_));
        if (n > 0) {
            readPos_ += n;
            readLeft_ -= std::int32_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n == 0) {
            // Nothing yet, unless the line has been hung up.
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) < 0 || !(p.revents & (POLLHUP | POLLERR))) return 0;
        }
        // A line error: lost carrier, or the read is dropped.
        Result c = CheckCarrier();
        readPos_ = nullptr;
        readLeft_ = 0;
        readBusy_ = 0;
        return c;
    }
    readPos_ = nullptr;
    // Cleared before the event is posted, so its receiver can issue the next Read.
    readBusy_ = 0;
    PostCommEvent(2);
    return 0;
}

// Keeps the caller's pointer, so the buffer must stay valid until readBusy_ drops. A count of zero
// or less succeeds without an event.
Result CSerWin::Read(void* buffer, std::int32_t& count) {
    if (readBusy_) {
        CommLog("TWP/Serial%s: [%s] Too many async reads issued!", buffer == readPos_ ? "(via Idle)" : "",
                path_.c_str());
        return kNotSupported;
    }
    if (count <= 0) return 0;
    if (fd_ < 0) return kBadConnectionKind;
    readPos_ = static_cast<std::uint8_t*>(buffer);
    readLeft_ = count;
    readBusy_ = 1;
    return ReadSome("");
}

// If the system takes 60 of 100 bytes, the other 40 are copied to writeBuf_ and pending points at
// writeBusy_, which Idle clears. The caller may therefore reuse its data on return, unlike with
// Read. A write that goes out whole posts no event.
Result CSerWin::WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) {
    pending = &spareWord_;
    if (writeBusy_) {
        CommLog("TWP/Serial: [%s] Too many async writes issued!", path_.c_str());
        return kNotSupported;
    }
    if (count <= 0) return 0;
    if (fd_ < 0) return kBadConnectionKind;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < std::size_t(count)) {
        ssize_t n = ::write(fd_, p + sent, std::size_t(count) - sent);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (Result c = CheckCarrier()) return c;
        PostCommEvent(2);
        return 0;
    }
    if (sent < std::size_t(count)) {
        writeBuf_.assign(p + sent, p + count);
        writePos_ = 0;
        writeBusy_ = 1;
        pending = &writeBusy_;
        Watch();
    }
    return 0;
}

Result CSerWin::Write(const void* data, std::int32_t& count) {
    const std::int16_t* pending = nullptr;
    return WriteNotify(data, count, pending);
}

// Clears the system's queue and this object's own transfer for each chosen direction. The own
// state is reset even without an open port, and no event announces a dropped transfer.
Result CSerWin::Purge(bool input, bool output) {
    if (fd_ >= 0) {
        if (input && output)
            tcflush(fd_, TCIOFLUSH);
        else if (input)
            tcflush(fd_, TCIFLUSH);
        else if (output)
            tcflush(fd_, TCOFLUSH);
    }
    if (input) {
        readBusy_ = 0;
        readPos_ = nullptr;
        readLeft_ = 0;
    }
    if (output) {
        writeBusy_ = 0;
        writeBuf_.clear();
        writePos_ = 0;
    }
    return ReportCommErrors();
}

Result CSerWin::Idle() {
    if (fd_ < 0) return 0;
    if (writeBusy_) {
        while (writePos_ < writeBuf_.size()) {
            ssize_t n = ::write(fd_, writeBuf_.data() + writePos_, writeBuf_.size() - writePos_);
            if (n > 0) {
                writePos_ += std::size_t(n);
                continue;
            }
            if (n < 0 && (errno == EINTR)) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (Result c = CheckCarrier()) return c;
            break;
        }
        if (writePos_ >= writeBuf_.size()) {
            writeBusy_ = 0;
            writeBuf_.clear();
            writePos_ = 0;
            // Watch reads writeBusy_, so it has to follow the clearing of that word.
            Watch();
            PostCommEvent(1);
        }
    }
    if (!readBusy_) return 0;
    return ReadSome("(via Idle)");
}

// On entry the flags say what to ask; on return those that do not hold are cleared. Both byte
// counts use the same variable, so when output and input are asked together, the input count is
// the one left.
Result CSerWin::GetStatus(std::uint16_t& flags, std::int32_t* count) {
    if (flags & kDevLineUp) {
        if (carrierChecking_ && CheckCarrier()) flags &= std::uint16_t(~kDevLineUp);
    }
    if (flags & kDevOutputPending) {
        std::int32_t n = writeBusy_ ? std::int32_t(writeBuf_.size() - writePos_) : 0;
        if (!writeBusy_) flags &= std::uint16_t(~kDevOutputPending);
        if (count) *count = n;
    }
    Result r = 0;
    if (flags & kDevInputWaiting) {
        r = ReportCommErrors();
        int n = 0;
        if (fd_ >= 0) ioctl(fd_, FIONREAD, &n);
        if (count) *count = n;
        if (n == 0) flags &= std::uint16_t(~kDevInputWaiting);
    }
    return r;
}

// Writes a length byte and at most 80 characters with no closing zero, so out needs room for 81
// bytes.
void CSerWin::GetAddressText(int, StringPtr out) {
    std::size_t n = path_.size() > 80 ? 80 : path_.size();
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, path_.data(), n);
}

}  // namespace tw::comm
