// The byte device of a serial line on a terminal device: exclusive use of
// the port, raw 8N1 at the configured speed, RTS/CTS and XON/XOFF flow
// control, DTR and carrier through the modem-control lines, line-error
// counters. Reads and writes never block: what the line cannot take or give
// at once stays pending and is finished from Idle.
//
// A port name that starts with "/" is a device path; "COMn" is the device
// configured for port n (SetComPortPath; default /dev/ttyS<n-1>).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/comm/CSerIO.h"

namespace tw::comm {

// Settings of the serial port.
struct SerialKeys {
    unsigned char port[20] = {};  // PORT: at most 19 characters
    std::int32_t config = 0;      // CONFIG: speed code or rate
    std::int16_t hwhs = 0;        // HWHS: handshake mode 0..3
    std::int16_t xonXoff = 0;     // XONXOFF
    std::int16_t bufSize = 4860;  // BUFSIZE
};

// Device used for "COMn" (n from 1); an empty path restores the default.
void SetComPortPath(int n, const std::string& path);
// The device path for a port name ("/..." as it stands, "COMn" mapped,
// any other name under /dev).
std::string SerialPortPath(const std::string& name);
// The line rate for a speed code (0 300 ... 8 57600, any other value a rate
// in bits per second) after rounding to the standard rates; 0 for a rate
// below 1.
std::int32_t SerialRateForCode(std::int32_t code);

// The "Serial" trace switch: line errors, open failures, carrier loss.
void SetSerialTrace(bool on);

class CSerWin : public CSerIO {
public:
    CSerWin();
    ~CSerWin() override;

    // Opens and configures the port. Returns 0, kInUse (busy, held by
    // another user, access denied), kNoMemory, kPortOpenFailed, or the
    // error of SetSpeed.
    Result Open(const LinkSettings& settings, int mode) override;
    // Starts reading exactly count bytes; kNotSupported when one is pending;
    // kCarrierLost on a read error with carrier checking on and no carrier.
    Result Read(void* buffer, std::int32_t& count) override;
    // Writes, keeping the rest pending; kNotSupported when one is pending.
    Result Write(const void* data, std::int32_t& count) override;
    Result WriteNotify(const void* data, std::int32_t& count, const std::int16_t*& pending) override;
    // Discards input and/or output with the pending read or write; the
    // result of reporting line errors.
    Result Purge(bool input, bool output) override;
    // 0x04 carrier (always with checking off), 0x40 pending write count,
    // 0x10 bytes waiting. 0 or kCarrierLost.
    Result GetStatus(std::uint16_t& flags, std::int32_t* count) override;
    // Finishes pending reads and writes; kCarrierLost as Read.
    Result Idle() override;
    // Sets the line rate by speed code; kBadConnectionKind for a rate below
    // 1 or a port that refuses it.
    Result SetSpeed(std::int32_t code) override;
    // 0 raise DTR, 1 drop DTR, 2/3 carrier checking on/off, 4 nothing. Every
    // code but 4 discards pending output first. 0 or kBadConnectionKind.
    Result Control(std::int32_t code) override;
    // 0 none, 1 RTS/CTS, 2 DTR/DSR (approximated), 3 both; XON/XOFF both
    // ways. Discards pending output first. 0 or kBadConnectionKind.
    Result SetHandshake(std::int16_t mode, std::int16_t xonXoff) override;
    void GetHandshake(std::int16_t& mode) override { mode = handshake_; }
    void GetAddressText(int which, StringPtr out) override;

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    std::int32_t SpeedCode() const { return speedCode_; }
    bool CarrierChecking() const { return carrierChecking_; }

private:
    Result CheckCarrier();
    Result ReportCommErrors();
    Result ReadSome(const char* via);
    void Watch();

    SerialKeys keys_;
    std::string path_;
    int fd_ = -1;
    std::int32_t speedCode_ = 0;
    std::int16_t readBusy_ = 0;
    std::int16_t writeBusy_ = 0;
    std::int16_t spareWord_ = 0;
    std::uint8_t* readPos_ = nullptr;
    std::int32_t readLeft_ = 0;
    std::vector<std::uint8_t> writeBuf_;  // the pending write, copied
    std::size_t writePos_ = 0;
    bool carrierChecking_ = false;
    std::int16_t handshake_ = 0;
    bool haveCounts_ = false;
    int counts_[5] = {};  // frame, overrun, parity, break, buffer overrun
};

}  // namespace tw::comm
