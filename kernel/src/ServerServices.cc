/*
 * Holds the replaceable service objects of the server, the conversion of a seconds count to a
 * date, and the helpers that copy object specs. The two service pointers start at built-in
 * defaults and fall back to them, so Sessions() and Transfer() can hand out a reference without a
 * null check.
 */
#include "tw/kernel/ServerServices.h"

#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"

#include <algorithm>
#include <cstring>

namespace tw::kernel {

SessionRecord* currentSession = nullptr;

namespace {
SessionServices gDefaultSessions;
TransferServices gDefaultTransfer;
SessionServices* gSessions = &gDefaultSessions;
TransferServices* gTransfer = &gDefaultTransfer;
}  // namespace

void SecondsToDateFields(std::uint32_t seconds, DateFields& out) {
    // Days from 1904-01-01, then the civil date.
    std::int64_t days = seconds / 86400;
    std::uint32_t rest = seconds % 86400;
    out.hour = int(rest / 3600);
    out.minute = int(rest / 60 % 60);
    out.second = int(rest % 60);
    out.weekday = int((days + 5) % 7);  // 1904-01-01 was a Friday
    // Shift to the epoch 0000-03-01: 1904-01-01 lies 695,361 days after it.
    std::int64_t z = days + 695361;
    // For seconds 0, z is 695361, era 4, doe 110973, yoe 303, doy 306 and mp 10, which gives 1
    // January. Years counted this way start in March, so January and February add one: 1903
    // becomes 1904.
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    out.day = int(doy - (153 * mp + 2) / 5 + 1);
    out.month = int(mp < 10 ? mp + 3 : mp - 9);
    out.year = int(y + (out.month <= 2 ? 1 : 0));
}

std::uint16_t SessionServices::ObjTypeFlags(int type) { return StandardObjTypeFlags(type); }

void SessionServices::MacSecondsToDate(std::uint32_t seconds, DateFields& out) {
    SecondsToDateFields(seconds, out);
}

SessionServices& Sessions() { return *gSessions; }
TransferServices& Transfer() { return *gTransfer; }

// Null puts the default back. The result is null when the default was in place, so handing the
// result back to this function restores the earlier state.
SessionServices* SetSessionServices(SessionServices* services) {
    SessionServices* old = gSessions;
    gSessions = services ? services : &gDefaultSessions;
    return old == &gDefaultSessions ? nullptr : old;
}

TransferServices* SetTransferServices(TransferServices* services) {
    TransferServices* old = gTransfer;
    gTransfer = services ? services : &gDefaultTransfer;
    return old == &gDefaultTransfer ? nullptr : old;
}

void SetObjSpec(const ObjSpec& source, std::int16_t kind, ObjSpec& spec) {
    spec.volume = source.volume;
    spec.fileNumber = source.fileNumber;
    std::memset(spec.name, 0, sizeof spec.name);
    std::size_t n = source.name[0] > 31 ? 31 : source.name[0];
    std::memcpy(spec.name + 1, source.name + 1, n);
    spec.name[0] = std::uint8_t(n);
    spec.kind = kind;
}

void SetObjSpecName(ObjSpec& spec, const char* name) {
    std::memset(spec.name, 0, sizeof spec.name);
    const std::size_t n = std::min<std::size_t>(std::strlen(name), sizeof spec.name - 1);
    std::memcpy(spec.name + 1, name, n);
    spec.name[0] = std::uint8_t(n);
}

void CopyObjSpec(const ObjSpec& source, ObjSpec& target) {
    target.volume = source.volume;
    target.fileNumber = source.fileNumber;
    // The limit here is 23 characters, not the 31 of SetObjSpec: a name of 28 arrives as its first
    // 23. The target keeps its own kind and whatever bytes lie behind the copied name.
    std::size_t n = source.name[0] > 23 ? 23 : source.name[0];
    std::memcpy(target.name + 1, source.name + 1, n);
    target.name[0] = std::uint8_t(n);
}

}  // namespace tw::kernel
