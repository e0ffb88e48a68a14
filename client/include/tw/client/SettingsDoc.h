// The client reads its settings and connection documents with the reader it
// shares with the server's gateways.
#pragma once

#include "tw/comm/SettingsDoc.h"

namespace tw::client {

using comm::ConnectionKindFor;
using comm::kMaxSettingsBytes;
using comm::ParseSettingsText;
using comm::ReadSettingsFile;
using comm::SettingsDoc;

}  // namespace tw::client
