// The one export of a viewer extension library. TW_VIEWER_MAIN names the
// extension's handler.
#include "tw/viewers/Extensions.h"
#include "tw/viewers/TWCXAPI.h"

extern "C" __attribute__((visibility("default"))) std::int32_t CXEntry(tCXParamBlock* block) {
    return tw::viewers::TW_VIEWER_MAIN(block);
}
