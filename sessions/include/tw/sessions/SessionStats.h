// The statistics group each session counts in (the kernel's statistics record).
#pragma once

#include <cstdint>

#include "tw/kernel/Statistics.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

// The command-line group for a command-line peer, the network group for network
// lines, the telecom group for all others.
int StatGroupOf(const kernel::SessionRecord& s);
// Adds n to counter of the group session s counts in.
void StatCount(const kernel::SessionRecord& s, kernel::StatCounter counter, std::uint32_t n = 1);

}  // namespace tw::sessions
