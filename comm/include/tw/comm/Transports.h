// Puts the transports under the stack: the devices of the byte-stream
// connection kinds and the sessions that drive them.
#pragma once

namespace tw::comm {

// Installs the process-wide link, device and session factories: AppleTalk 1
// and 6 and IPX 5 over the datagram emulation (DatagramNet.h); kinds 4, 13 and
// 14 the serial port, 8 and 9 TCP, 15 the local pipe. Replaces whatever
// factories were installed.
void InstallTransports();

}  // namespace tw::comm
