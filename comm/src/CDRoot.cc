/*
 * Keeps one process-wide tally, without locking, raised on construction and lowered on
 * destruction.
 */
#include "tw/comm/CDRoot.h"

namespace tw::comm {
namespace {
int gLive = 0;
}

CDRoot::CDRoot() { ++gLive; }
CDRoot::~CDRoot() { --gLive; }
int CDRoot::LiveCount() { return gLive; }

}  // namespace tw::comm
