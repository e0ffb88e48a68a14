// The icon chooser: a drop-down grid of 40 x 40 cells next to an icon field
// (or, in form-editing mode, a button), one cell per colour icon of the
// program drawn as the icon itself; a click on a cell ends the edit with that
// icon's id.
#pragma once
#include <cstdint>
#include <vector>

#include "tw/forms/CListEditor.h"

namespace tw::forms {

class CIconList : public CListEditor {
public:
    // The cell size.
    static constexpr std::int32_t kCell = 40;
    // Makes the grid next to field (its form bounds r) in form, one cell per colour icon, the field's icon
    // selected; 0, or -1 when there is no icon or no window.
    int CreateNextToField(CForm* form, CBox* field, const Rect& r);
    // A 16-bit (2 bytes) or 32-bit (4 bytes) icon id, a negative one taken as positive, selects its cell and
    // becomes the initial value; the length, or 0 for any other length.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // Draws a cell: the icon 4 pixels in from its top left, hilited and framed twice when selected, and
    // with the number flag its id beside it.
    void DrawListItem(bool selected, const Rect& r, std::int32_t index, std::uint32_t itemData) override;
    void SetShowNumbers(bool on) { showNumbers_ = on; }

    // The ids of the program's colour icons, in the order of the resources.
    static std::vector<std::int16_t> IconIds();
    // Replaces the icons IconIds answers (tests); an empty list restores the program's.
    static void SetIconIdsForTest(std::vector<std::int16_t> ids);

private:
    bool showNumbers_ = false;
};

}  // namespace tw::forms
