// Mail transfer in the running server: the kernel's transfer hooks (the queue
// with its journal beside the system profile, delivery by the maintenance task,
// the conference SysID table).
#pragma once

namespace tw::mta {

// The journal of the queue in the system folder.
inline constexpr const char* kQueueJournalName = "MTAQueue";

// Installs mail transfer as the kernel's transfer hooks (after the sessions).
void InstallMailTransfer();

}  // namespace tw::mta
