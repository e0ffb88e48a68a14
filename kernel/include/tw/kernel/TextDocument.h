// Turning a plain text object into a document.
#pragma once

#include "tw/Types.h"

namespace tw::kernel {

struct OCB;

// A text (type 5: bytes without a header) becomes a document (type 22): its bytes become the
// body behind a document header with the document's stamp, and its item in the parent says
// type 22. Written back at the next flush. 0 (also for a document already), 1014 for another
// type, or the load's or the item record's code. Needs the write right (1008).
Result ObjTextToDocument(OCB* ocb);

}  // namespace tw::kernel
