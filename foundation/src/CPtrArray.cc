/*
 * Makes an array whose elements are each one pointer wide.
 */
#include "tw/foundation/CPtrArray.h"

#include "FailedCheck.h"

namespace tw::foundation {

CPtrArray::CPtrArray() { TWF_ASSERT(SetElementSize(sizeof(void*)) == 1, "rc==0", "CPTRARRA"); }

}  // namespace tw::foundation
