/*
 * Keeps keyed data blocks in a linked list headed by their owner and counts the live nodes; Set
 * links a node at the front before it fills the node's handle.
 */
#include "tw/forms/CExtraData.h"

#include "tw/foundation/Handles.h"

namespace tw::forms {

namespace {
std::int32_t gLive = 0;
}

CExtraData::CExtraData() { ++gLive; }
CExtraData::~CExtraData() { --gLive; }
std::int32_t CExtraData::LiveCount() { return gLive; }

void CExtraData::Attach(std::int32_t kind, CExtraData** list) {
    kind_ = kind;
    next_ = *list;
    *list = this;
}

COtherExtraData::~COtherExtraData() { foundation::DisposeHandle(&data_); }

Result COtherExtraData::Set(std::int32_t kind, CExtraData** list, const void* source, std::uint32_t size) {
    Attach(kind, list);
    return foundation::PtrToHand(source, &data_, size);
}

}  // namespace tw::forms
