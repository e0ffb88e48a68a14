// Any line rate on a terminal device, standard or not.
#pragma once

namespace tw::comm::detail {

// Sets the input and output rate of fd to rate bits per second; false when
// the device refuses it.
bool SetLineRate(int fd, int rate);
// The output rate of fd, 0 when it cannot be read.
int GetLineRate(int fd);

}  // namespace tw::comm::detail
