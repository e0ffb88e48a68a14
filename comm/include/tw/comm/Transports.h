// Puts the transports under the stack: the devices of the byte-stream
// connection kinds and the sessions that drive them.
#pragma once

namespace tw::comm {

// Installs the process-wide device and session factories: kinds 4, 13 and
// 14 the serial port, 8 and 9 TCP, 15 the local pipe. Replaces whatever
// factories were installed.
void InstallTransports();

}  // namespace tw::comm
