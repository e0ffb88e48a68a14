// Turning message records (532 bytes, host order) into packet data and
// back: the length of each message type, the laid-out and packed forms,
// and the small cursor routines the callers use to build records.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::comm {

// Laid-out and packed data lengths of a message type (0 for types without one).
int LaidOutLength(int type);
int PackedLength(int type);

// Converts record in place to wire order with the laid-out table and writes
// the packet data into out (kMaxMessage bytes); returns the data length, or
// the over-long length (> kMaxMessage, nothing usable written) so the caller
// can refuse it.
int LayOutMessage(int type, std::uint8_t* record, std::uint8_t* out);

// Converts record in place with the packed table and writes the packet data
// into out; explicitLength >= 0 overrides the length by type; sendVersion is
// the peer version packing is for. Returns the length as LayOutMessage does.
int PackMessage(int type, std::uint8_t* record, int explicitLength, int sendVersion, std::uint8_t* out);

// Converts received data of a packed message (buffer of kMaxMessage bytes,
// wire order) in place to host order for the peer's version.
void UnpackMessage(int type, std::uint8_t* buffer, int length, int receiveVersion);

// Converts received data of a laid-out message in place to host order. A
// type-51 message of 22 bytes (the parameters answer) is left in wire order.
void ConvertLaidOutIn(int type, std::uint8_t* buffer, int length);

// Cursor routines: each copies one field and returns the cursor after it.
// PackPString converts the characters to the wire character set,
// UnpackPString to the host set; CopyPString copies as it stands.
std::uint8_t* PackPString(std::uint8_t* out, ConstStringPtr s);
const std::uint8_t* UnpackPString(const std::uint8_t* in, StringPtr s);
std::uint8_t* CopyPString(std::uint8_t* out, ConstStringPtr s);
std::uint8_t* PackWord(std::uint8_t* out, std::uint16_t v);
const std::uint8_t* UnpackWord(const std::uint8_t* in, std::uint16_t& v);
std::uint8_t* PackLong(std::uint8_t* out, std::uint32_t v);
const std::uint8_t* UnpackLong(const std::uint8_t* in, std::uint32_t& v);
const std::uint8_t* UnpackWordPString(const std::uint8_t* in, std::uint16_t& v, StringPtr s);

// Size of a fixed field kind: 8 for kind 8; any other kind logs
// "GetFixedSize error" and gives 0.
int GetFixedSize(int kind);

}  // namespace tw::comm
