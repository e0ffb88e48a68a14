// A field's drawing look with its ancestors' fonts behind it.
#pragma once
#include "tw/forms/CGroup.h"
#include "tw/framework/FieldDraw.h"

namespace tw::forms {

using framework::FieldLook;

// Copies font and size from a box and then its parents into an array whose entries link upward,
// and hands out the box's own entry.
class Look {
public:
    explicit Look(const CBox& box) {
        const CBox* b = &box;
        // Boxes past the sixteenth are left out; the last entry copied keeps a null parent, which
        // ends the chain.
        for (n_ = 0; b && n_ < kMax; b = b->GetParent(), ++n_) {
            looks_[n_].font = b->GetFont();
            looks_[n_].size = b->GetFontSize();
            looks_[n_].parent = nullptr;
            if (n_) looks_[n_ - 1].parent = &looks_[n_];
        }
    }
    FieldLook& operator*() { return looks_[0]; }
    FieldLook* operator->() { return &looks_[0]; }

private:
    static constexpr int kMax = 16;
    FieldLook looks_[kMax];
    int n_ = 0;
};

}  // namespace tw::forms
