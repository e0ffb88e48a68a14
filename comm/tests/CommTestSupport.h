// Shared pieces of the communications tests: a manual clock, pairs of
// framed links over an in-memory wire, and a pump that drives two links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tw/comm/CDLSerial.h"
#include "tw/comm/CDLStrm.h"
#include "tw/comm/CSerMem.h"
#include "tw/comm/CommLog.h"
#include "tw/platform/Clock.h"

namespace tw::comm::test {

// Installs a manual clock (and a silent log that keeps its lines) for the
// life of the object.
struct CommEnv {
    tw::platform::ManualClock clock;
    tw::platform::ScopedClock scope{clock};
    std::vector<std::string> log;
    CommEnv() {
        SetCommLogSink([this](const char* line) { log.emplace_back(line); });
    }
    ~CommEnv() { SetCommLogSink({}); }
    bool Logged(const std::string& text) const {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// Two framed links of one class joined by an in-memory wire.
template <class Link>
struct FramedPair {
    MemPair mem;
    Link a, b;
    FramedPair(const std::string& keys, MemFaults faults = {}) : mem(MakeMemPair(faults)) {
        LinkSettings s;
        s.keys1 = keys.c_str();
        a.Open({}, s, 0);
        b.Open({}, s, 0);
        a.SetDevice(mem.a.get());
        b.SetDevice(mem.b.get());
    }
};

}  // namespace tw::comm::test

#include "tw/comm/PacketChecks.h"
#include "tw/comm/CSessMdm.h"
#include <deque>

namespace tw::comm::test {

// A frame as a peer would send it (no scrambling): protocol 2 has the
// 8-byte header, protocol 1 the 7-byte one.
inline std::vector<std::uint8_t> MakeFrame(int protocol, int sq, int cm, const std::vector<std::uint8_t>& data,
                                           CheckKind kind, int lengthField = -1) {
    int l = lengthField >= 0 ? lengthField : int(data.size());
    std::vector<std::uint8_t> f;
    f.reserve(8 + data.size());
    std::uint8_t id = protocol == 2 ? 0xEA : 0xED;
    f.assign({id, id, std::uint8_t(sq), std::uint8_t(cm), 0, 0});
    if (protocol == 2) {
        f.push_back(std::uint8_t(l >> 8));
        f.push_back(std::uint8_t(l));
    } else {
        f.push_back(std::uint8_t(l));
    }
    f.insert(f.end(), data.begin(), data.end());
    std::uint16_t ck = kind == CheckKind::kCRC       ? CheckCRC(f.data(), f.size())
                       : kind == CheckKind::kWordSum ? CheckWordSum(f.data(), f.size())
                                                     : CheckByteSum(f.data(), f.size());
    f[4] = std::uint8_t(ck >> 8);
    f[5] = std::uint8_t(ck);
    return f;
}

// Puts bytes on the wire towards side `to`.
inline void Feed(MemWire& wire, int to, const std::vector<std::uint8_t>& bytes) {
    wire.queue[to].insert(wire.queue[to].end(), bytes.begin(), bytes.end());
}

// Takes everything waiting on the wire towards side `to`.
inline std::vector<std::uint8_t> Take(MemWire& wire, int to) {
    std::vector<std::uint8_t> v(wire.queue[to].begin(), wire.queue[to].end());
    wire.queue[to].clear();
    return v;
}

// Calls Receive up to `steps` times; the first message's type (0 if none).
inline int ReceiveOne(CDLink& link, std::uint8_t* buf, int steps = 200, Result* error = nullptr) {
    for (int i = 0; i < steps; ++i) {
        int type = 0;
        bool packed = false;
        Result r = link.Receive(type, buf, packed);
        if (r) {
            if (error) *error = r;
            return 0;
        }
        if (type) return type;
    }
    return 0;
}

// Hands out the ends of in-memory wires to the sessions as their devices.
struct Devices {
    std::deque<std::unique_ptr<CSerIO>> next;
    std::shared_ptr<MemWire> wire;
    explicit Devices(MemFaults faults = {}) {
        MemPair p = MakeMemPair(faults);
        wire = p.wire;
        next.push_back(std::move(p.a));
        next.push_back(std::move(p.b));
        SetDeviceFactory([this](int, const LinkSettings&) {
            std::unique_ptr<CSerIO> d;
            if (!next.empty()) {
                d = std::move(next.front());
                next.pop_front();
            }
            return d;
        });
    }
    ~Devices() { SetDeviceFactory({}); }
};

}  // namespace tw::comm::test
