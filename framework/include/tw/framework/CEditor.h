// A pane that edits something: access to its data (text for edit fields,
// the selected value for lists), an editable flag, a modified flag with a
// change notice (command 249) to the command chain, a double-click command
// and a key filter.
#pragma once

#include <cstdint>

#include "tw/framework/CPane.h"

namespace tw::framework {

// The command a changed editor sends along its chain, and the one a double click sends.
inline constexpr std::int32_t kCmdEditorChanged = 249;
inline constexpr std::int32_t kCmdDoubleClick = 514;

class CEditor : public CPane {
public:
    CEditor() = default;
    ~CEditor() override = default;

    // Sets the data; answers the length taken (0 in the base).
    virtual std::int32_t SetData(const void* data, std::int32_t length) { return 0; }
    // Copies at most `maximum` bytes of the data into buffer; answers the bytes written (0 in the base).
    virtual std::int32_t GetData(void* buffer, std::int32_t maximum) { return 0; }
    // The data's length in bytes (0 in the base).
    virtual std::int32_t GetDataLength() { return 0; }
    virtual void SetEditable(int flag) { editable_ = flag; }
    virtual void SetDoubleClickCommand(int flag) { dblClickCommand_ = flag; }
    virtual int IsModified() { return modified_; }
    virtual void ClearModified() { modified_ = 0; }
    virtual void SetModified() { modified_ = 1; }
    // Sends command 249 to the next command handler, when there is one.
    virtual void NotifyChanged();
    virtual int QueryFlag() { return 1; }

    // Characters (zero-terminated; the caller keeps them alive) that go to the command
    // chain instead of being typed; null for none.
    void SetKeyFilter(const char* characters) { keyFilter_ = characters; }
    // 1 when the filter holds the character and the key went to CCommandHandler::DoKey, else 0.
    int FilterKey(std::uint8_t key, std::uint8_t character);
    int Editable() const { return editable_; }
    int DoubleClickCommand() const { return dblClickCommand_; }

protected:
    const char* keyFilter_ = nullptr;
    std::int32_t editable_ = 0;
    std::int32_t modified_ = 0;
    std::int32_t dblClickCommand_ = 0;
};

// The wParam and lParam of the last focus, key or character message an edit or list pane saw.
extern std::uint16_t gLastKeyWParam;
extern std::intptr_t gLastKeyLParam;

}  // namespace tw::framework
