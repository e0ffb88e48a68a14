// Shared pieces of the communications tests: a manual clock, pairs of
// framed links over an in-memory wire, and a pump that drives two links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tw/comm/CDLSerial.h"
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
