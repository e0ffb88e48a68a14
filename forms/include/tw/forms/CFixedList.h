// Groups that lay their children out as equal cells, one per row or column.
#pragma once

#include "tw/forms/CGroup.h"

namespace tw::forms {

class CFixedList : public CGroup {
public:
    // vOffset 16, the rest 0; frees the choice text.
    CFixedList() { vOffset_ = std::int16_t(FindPropertyById(*FindClass(code::kFixedList), pid::kVOffset)->initial); }
    ~CFixedList() override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kFixedList); }

    // Inserts a row at index (negative counts from the end) while index is at most RowLimit(); relayouts.
    void InsertRow(CBox* child, std::int32_t index);
    // Deletes row index and relayouts; nothing (an assertion) outside the rows.
    void DeleteRow(std::int32_t index);
    // Sizes a shown list to its rows (never below the height it had before the first fit) and, unless bit 14, refits the parent so that the
    // boxes below move by the change.
    void FitRows();
    // Gives every child from first on its cell and an ID equal to its index.
    void Relayout(std::int32_t first);
    // Stores both offsets, works out the cell size and relayouts from 0.
    void SetCellSpacing(std::int16_t h, std::int16_t v);
    // The highest index a row may be inserted at.
    virtual std::int32_t RowLimit() const { return 16000; }
    // The cell of row i in the list's coordinates.
    Rect CellBounds(std::int32_t i) const;
    LBHandle Enums() const { return enums_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;

    std::int16_t width_ = 0, height_ = 0, hOffset_ = 0, vOffset_ = 0;
    LBHandle enums_ = 0;
    std::int32_t madeHeight_ = -1;  // the height before rows first sized the list
};

class CBoxArray : public CFixedList {
public:
    // The cells, with a frame round the list.
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kBoxArray); }
    std::int32_t RowLimit() const override { return 1024; }
};

}  // namespace tw::forms
