// The byte-stream device under a framed packet link: a serial port, the
// local pipe, a TCP socket or an in-memory channel.
//
// Reads and writes never block. Read starts reading exactly the count asked
// for: it completes at once (the read-status word reads 0) or stays pending
// (the word reads 1) until the device's Idle has filled the buffer; any other
// value of the word is a read error. A write the device cannot take at once
// is kept pending and sent from Idle while the output-pending word reads 1.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/CDRoot.h"
#include "tw/comm/LinkSettings.h"

namespace tw::comm {

// Flag bits of GetStatus.
enum : std::uint16_t {
    kDevLineUp = 0x04,        // carrier or connection present
    kDevInputWaiting = 0x10,  // count = bytes waiting
    kDevOutputPending = 0x40, // count = bytes still to send
};

class CSerIO : public CDRoot {
public:
    CSerIO();

    // Opens the device from the settings texts; mode is the caller's (call or
    // answer). Base: 0.
    virtual Result Open(const LinkSettings& settings, int mode);
    // Starts reading exactly count bytes into buffer (see above). Base: kNotSupported.
    virtual Result Read(void* buffer, std::int32_t& count);
    // Writes count bytes, keeping what cannot go at once pending. Base: kNotSupported.
    virtual Result Write(const void* data, std::int32_t& count);
    // As Write; pending receives the output-pending word that reads 1 while
    // part of this data still waits. Base: kNotSupported.
    virtual Result WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending);
    // Discards the input and/or the output, with any pending read or write. Base: 0.
    virtual Result Purge(bool input, bool output);
    // The caller sets the kDev* bits it asks about; the device clears those
    // that do not hold; count (when given) per the last bit asked. Base: kNotSupported.
    virtual Result GetStatus(std::uint16_t& flags, std::int32_t* count);
    // The device's time slice: finishes pending reads and writes. Base: 0.
    virtual Result Idle();
    // Sets the line speed by speed code. Base: 0.
    virtual Result SetSpeed(std::int32_t code);
    // Sets the modem control lines. Base: 0.
    virtual Result SetLineControl(std::int32_t code);
    // Device control: 0 raise DTR, 1 drop DTR, 2 and 3 carrier checking on
    // and off, other codes the device's own queries. Base: 0.
    virtual Result Control(std::int32_t code);
    // Sets the handshake mode and XON/XOFF. Base: 0.
    virtual Result SetHandshake(std::int16_t mode, std::int16_t xonXoff);
    // The handshake mode in use. Base: 0.
    virtual void GetHandshake(std::int16_t& mode);
    // The speed in use. Base: 0.
    virtual void GetSpeed(std::int16_t& speed);
    // Address text of the peer (which 0) into a Pascal string. Base: empty.
    virtual void GetAddressText(int which, StringPtr out);
    // The peer's address word and the device's own address word of the connection (IPv4, host
    // order). Base: all ones (none).
    virtual std::uint32_t PeerAddress() const { return 0xFFFFFFFFu; }
    virtual std::uint32_t LocalAddress() const { return 0xFFFFFFFFu; }
    // While on, written data may wait in the system to leave together with what follows;
    // turning it off sends what waits. Base: nothing (every write goes at once).
    virtual void GatherOutput(bool on);

    // The device's output-pending and read-status words.
    const std::int16_t* OutputPendingWord() const { return outputPending_; }
    std::int16_t* ReadStatusWord() const { return readStatus_; }

protected:
    // Subclasses point these at words of their own.
    std::int16_t* outputPending_;
    std::int16_t* readStatus_;

private:
    std::int16_t idleWords_[2] = {0, 0};
};

}  // namespace tw::comm
