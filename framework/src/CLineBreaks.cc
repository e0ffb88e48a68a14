/*
 * Keeps two sorted tables of 16-bit codes and tests one code against each. The tables are read
 * from resources when the setting is "ShiftJIS", or are built from given lists, and the object
 * owns their handles until its destructor. SetLineBreaks stores a shared pointer to one object
 * without taking ownership.
 */
#include "tw/framework/CLineBreaks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/foundation/Shell.h"

namespace tw::framework {

namespace {
CLineBreaks* gLineBreaks = nullptr;
}

CLineBreaks* LineBreaks() { return gLineBreaks; }
void SetLineBreaks(CLineBreaks* tables) { gLineBreaks = tables; }
bool IMEAvailable() { return false; }
int SetIMEOpen(int) { return 0; }
int MoveIMEWindow() { return 0; }

// The data is a 16-bit count followed by that many codes: a count of 3 needs 8 bytes. Sizes under
// 2 are refused first, or size - 2 would wrap round.
bool CLineBreaks::ParseTable(const std::uint8_t* data, std::size_t size, std::vector<std::uint16_t>& out) {
    out.clear();
    if (!data || size < 2) return false;
    std::uint16_t n = 0;
    std::memcpy(&n, data, 2);
    if (std::size_t(n) * 2 > size - 2) return false;  // the count must fit the data
    out.resize(n);
    if (n) std::memcpy(out.data(), data + 2, std::size_t(n) * 2);
    return true;
}

LBHandle CLineBreaks::Load(const char* name, std::uint16_t& count) {
    count = 0;
    std::uint8_t pname[256];
    foundation::CToPStrCopy(pname, name);
    LBHandle res = foundation::GetNamedResource(kRawDataResource, pname);
    if (!res) {
        foundation::DebugPrintf("Unable to locate line break character resources\n");
        return 0;
    }
    foundation::HandleState state{};
    // The codes are copied out while the resource is locked, so it can be released before the
    // table is built.
    auto* data = static_cast<const std::uint8_t*>(foundation::HLock(res, &state));
    std::vector<std::uint16_t> codes;
    bool ok = ParseTable(data, foundation::GetHandleSize(res), codes);
    foundation::HUnlock(res, state);
    foundation::ReleaseResource(res);
    if (!ok) {
        foundation::DebugPrintf("Line break resource %s is shorter than its count\n", name);
        return 0;
    }
    return MakeTable(std::move(codes), count);
}

LBHandle CLineBreaks::MakeTable(std::vector<std::uint16_t> codes, std::uint16_t& count) {
    count = 0;
    // The count is 16 bits wide, so codes beyond 65535 are dropped.
    if (codes.size() > 0xFFFF) codes.resize(0xFFFF);
    std::sort(codes.begin(), codes.end());  // searched by halves
    LBHandle table = foundation::NewHandleClear(std::uint32_t(codes.size() * 2));
    if (!table) return 0;
    if (!codes.empty()) {
        foundation::HandleState state{};
        void* p = foundation::HLock(table, &state);
        std::memcpy(p, codes.data(), codes.size() * 2);
        foundation::HUnlock(table, state);
    }
    // Set once the table exists; a failed allocation leaves the count at 0.
    count = std::uint16_t(codes.size());
    return table;
}

CLineBreaks::CLineBreaks(std::vector<std::uint16_t> lead, std::vector<std::uint16_t> trail) : shiftJis_(true) {
    lead_ = MakeTable(std::move(lead), leadCount_);
    trail_ = MakeTable(std::move(trail), trailCount_);
}

namespace {
std::string Setting() {
    char value[256] = {};
    foundation::GetAppIniString("TWSetup", "LineBreaks", "ANSI", value, sizeof value);
    return value;
}
}  // namespace

CLineBreaks::CLineBreaks() : CLineBreaks(Setting().c_str()) {}

CLineBreaks::CLineBreaks(const char* setting) {
    // The match is exact, including case; another setting loads no tables.
    if (!setting || std::strcmp(setting, "ShiftJIS") != 0) return;
    shiftJis_ = true;
    lead_ = Load("ShiftJISLead", leadCount_);
    trail_ = Load("ShiftJISTrail", trailCount_);
}

CLineBreaks::~CLineBreaks() {
    if (lead_) foundation::DisposeHandle(&lead_);
    if (trail_) foundation::DisposeHandle(&trail_);
}

// One hit is enough: a in the lead table or b in the trail table. A missing or empty table matches
// nothing.
bool CLineBreaks::Holds(std::uint16_t a, std::uint16_t b) const {
    auto in = [](LBHandle h, std::uint16_t n, std::uint16_t c) {
        if (!h || !n) return false;
        foundation::HandleState state{};
        const auto* p = static_cast<const std::uint16_t*>(foundation::HLock(h, &state));
        bool found = p && std::binary_search(p, p + n, c);
        foundation::HUnlock(h, state);
        return found;
    };
    return in(lead_, leadCount_, a) || in(trail_, trailCount_, b);
}

}  // namespace tw::framework
