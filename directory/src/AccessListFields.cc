/*
 * Carries a container's header settings to a form and back as a packed field list held in the open
 * object's privateSM. PutAFSHeaderFields builds the list from the header; GetAFSHeaderFields
 * unpacks the list over a copy of the header and writes back what differs. Both go through the
 * table kFields, so a field keeps one place and width in either direction.
 */
#include "tw/directory/AccessListFields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tw/directory/FieldTable.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

namespace {

using kernel::DirHeader;

// The limit action keeps the low three bits of its byte; the byte's other bits are not the form's.
constexpr std::uint8_t kLimitActionMask = 0x07;
// The two flag bits of the option byte, in the 16-bit word at the limit action (byte 257 is
// its high byte).
constexpr std::uint16_t kFlagNewBit = 15;
constexpr std::uint16_t kFlagUrgentBit = 14;

constexpr FieldTableEntry kFields[] = {
    {kAccessFieldLifetime, kField32, kWireLong, offsetof(DirHeader, itemLifetime), 0},
    {kAccessFieldMaxItems, kField16, kWireShort, offsetof(DirHeader, maxItems), 0},
    {kAccessFieldSizeLimit, kField32, kWireLong, kernel::kDirSizeLimitAt, 0},
    {kAccessFieldLimitAction, kFieldByte, kWireShort, kernel::kDirLimitActionAt, 0},
    {kAccessFieldFlagNew, kFieldBit16, kWireShort, kernel::kDirLimitActionAt, kFlagNewBit},
    {kAccessFieldFlagUrgent, kFieldBit16, kWireShort, kernel::kDirLimitActionAt, kFlagUrgentBit},
    {0, 0, 0, 0, 0},
};
// The two flag fields reach the option byte through the word that starts at the limit action, so
// the bytes must be neighbours.
static_assert(kernel::kDirDeliveryOptionsAt == kernel::kDirLimitActionAt + 1);

// The header bytes the fields cover.
constexpr std::size_t kFirst = offsetof(DirHeader, itemLifetime);
// A table field outside kFirst to kEnd would be unpacked into the copy but neither compared nor
// stored.
constexpr std::size_t kEnd = kernel::kDirDeliveryOptionsAt + 1;

}  // namespace

Result PutAFSHeaderFields(kernel::OCB& ocb) {
    if (!ocb.ofr) return 1008;
    std::uint8_t header[kernel::kDirHeaderSize];
    std::memcpy(header, ocb.ofr->header, sizeof header);
    header[kernel::kDirLimitActionAt] &= kLimitActionMask;
    std::uint8_t stream[256];
    std::size_t length = 0;
    if (Result r = PackFieldList(stream, header, sizeof header, kFields, &length, sizeof stream)) return r;
    // Packing comes first, so a list that cannot be packed leaves the old one in place; from here
    // on a failure leaves none.
    if (kernel::smLoaded(ocb.privateSM)) kernel::smDispose(&ocb.privateSM, 1);
    if (Result r = kernel::smNew(0, std::int32_t(length), &ocb.privateSM)) return r;
    if (Result r = kernel::smWrite(&ocb.privateSM, 0, std::int32_t(length), 0, stream)) {
        kernel::smDispose(&ocb.privateSM, 1);
        return r;
    }
    ocb.fieldsChanged = false;
    return 0;
}

Result GetAFSHeaderFields(kernel::OCB& ocb) {
    if (!ocb.ofr || !kernel::smLoaded(ocb.privateSM)) return 0;
    std::uint8_t header[kernel::kDirHeaderSize];
    std::memcpy(header, ocb.ofr->header, sizeof header);
    const std::uint8_t* stream = kernel::smBytes(&ocb.privateSM);
    if (stream) UnpackFieldList(stream, ocb.privateSM.length, header, sizeof header, kFields);
    std::uint8_t& action = header[kernel::kDirLimitActionAt];
    // With 0xA3 stored and 5 from the form, this gives 0xA5: the form's low three bits, the
    // header's upper five.
    action = std::uint8_t((action & kLimitActionMask) | (ocb.ofr->header[kernel::kDirLimitActionAt] & ~kLimitActionMask));
    // An unchanged form must not mark the header as changed.
    if (std::memcmp(header + kFirst, ocb.ofr->header + kFirst, kEnd - kFirst) == 0) return 0;
    std::memcpy(ocb.ofr->header + kFirst, header + kFirst, kEnd - kFirst);
    ocb.ofr->headerChanged = true;
    return 0;
}

}  // namespace tw::directory
