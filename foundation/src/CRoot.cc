/*
 * Counts live objects through the constructors and destructor; Dispose deletes the object, so it
 * must come from new.
 */
#include "tw/foundation/CRoot.h"

namespace tw::foundation {

namespace {
std::int32_t gLiveObjects = 0;
}

CRoot::CRoot() { ++gLiveObjects; }
CRoot::CRoot(const CRoot&) { ++gLiveObjects; }
CRoot::~CRoot() { --gLiveObjects; }

void CRoot::Dispose() { delete this; }

std::int32_t CRoot::LiveCount() { return gLiveObjects; }

}  // namespace tw::foundation
