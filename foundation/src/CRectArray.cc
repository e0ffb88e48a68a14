/*
 * Makes an array with elements of kRectSize bytes and copies single rectangles.
 */
#include "tw/foundation/CRectArray.h"

#include "FailedCheck.h"

namespace tw::foundation {

CRectArray::CRectArray() { TWF_ASSERT(SetElementSize(kRectSize) == 1, "rc==0", "CPTRARRA"); }

void CopyShortRect(const ShortRect* src, ShortRect* dst) { *dst = *src; }

}  // namespace tw::foundation
