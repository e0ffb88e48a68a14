/*
 * Supplies the fallback behaviour of a serial device: transfers and status queries answer
 * kNotSupported, while settings, purging and idling succeed without doing anything. The
 * constructor points both status pointers at words inside the object, so they have a target until
 * a derived class redirects them, as CSerMem does.
 */
#include "tw/comm/CSerIO.h"

#include "tw/comm/CommErrors.h"

namespace tw::comm {

CSerIO::CSerIO() : outputPending_(&idleWords_[0]), readStatus_(&idleWords_[1]) {}

Result CSerIO::Open(const LinkSettings&, int) { return 0; }
Result CSerIO::Read(void*, std::int32_t&) { return kNotSupported; }
Result CSerIO::Write(const void*, std::int32_t&) { return kNotSupported; }
Result CSerIO::WriteNotify(const void*, std::int32_t&, const std::int16_t*&) { return kNotSupported; }
Result CSerIO::Purge(bool, bool) { return 0; }
Result CSerIO::GetStatus(std::uint16_t&, std::int32_t*) { return kNotSupported; }
Result CSerIO::Idle() { return 0; }
Result CSerIO::SetSpeed(std::int32_t) { return 0; }
Result CSerIO::SetLineControl(std::int32_t) { return 0; }
Result CSerIO::Control(std::int32_t) { return 0; }
Result CSerIO::SetHandshake(std::int16_t, std::int16_t) { return 0; }
void CSerIO::GetHandshake(std::int16_t& mode) { mode = 0; }
void CSerIO::GetSpeed(std::int16_t& speed) { speed = 0; }
// A zero length byte makes an empty Pascal string.
void CSerIO::GetAddressText(int, StringPtr out) { out[0] = 0; }
void CSerIO::GatherOutput(bool) {}

}  // namespace tw::comm
