// A box with an ordered list of child boxes, which it owns.
#pragma once

#include <vector>

#include "tw/forms/CBox.h"

namespace tw::forms {

class CGroup;
// ForEachChild callback: the box and the context; 1 ends the walk.
using BoxCallback = int (*)(CBox* box, void* context);
// Visits the children of group (and, unless opcode 5 or 6, their descendants) that pass id and opcode;
// the number visited.
std::int32_t ForEachChild(CGroup* group, std::int32_t id, int opcode, BoxCallback callback, void* context);

class CGroup : public CBox {
public:
    // Draws the children that are shown and meet the port's clip, each over its background.
    void Draw(const Rect& r) override;
    CGroup() { children_.reserve(20); }
    // Destroys every child.
    ~CGroup() override;

    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kGroup); }
    bool IsGroup() const override { return true; }
    // Own properties, then 251, each child, 252.
    Result WriteProperties(CPropertyStream& stream) override;

    // The deepest box at (x, y) in the group's coordinates that filter accepts; the group when none.
    CBox* FindBoxAt(std::int32_t x, std::int32_t y, bool (*filter)(CBox*) = nullptr);
    // The last (or first) child; null when there is none.
    CBox* GetEndChild(bool last) const;
    // The child before or after child (after none: the first); null at the ends or for a stranger.
    CBox* GetSibling(const CBox* child, bool before) const;
    CBox* GetChild(std::int32_t index) const;
    // id >= 0: the first child with that ID; negative: the child at count + id; null when none.
    CBox* FindChildByID(std::int32_t id) const;
    // The first child that is a group with that ID.
    CGroup* FindGroupByID(std::int32_t id) const;
    // A new box of ChildType from the factory; null when it cannot be made.
    virtual CBox* CreateChild();
    // Makes child the group's at index (negative counts from the end, -1 appends) and grows the group.
    virtual void InsertChild(CBox* child, std::int32_t index);
    // Destroys a child; nothing for a box that is not a child.
    void DeleteChild(CBox* child);
    // Takes a child out without destroying it; nothing for a box that is not a child.
    void RemoveChild(CBox* child);
    // Puts replacement in old's place; false when old is not a child.
    bool ReplaceChild(CBox* old, CBox* replacement);
    // Moves the children past the limits, wraps the group round its visible children and lets the
    // parent fit in turn.
    virtual void FitToChildren(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy);
    std::int32_t GetNumChildren() const { return std::int32_t(children_.size()); }
    std::int32_t IndexOf(const CBox* child) const;
    std::int16_t ChildType() const { return childType_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;

    std::int16_t childType_ = 0;
    std::vector<CBox*> children_;
};

}  // namespace tw::forms
