// Every object that receives menu commands, keys and notices: handlers form
// a chain through their next handler, which ends at the application.
#pragma once

#include <cstdint>

#include "tw/foundation/CRoot.h"
#include "tw/framework/TextStyle.h"

namespace tw::framework {

class CApp;
class CMenuBar;

class CCommandHandler : public foundation::CRoot {
public:
    CCommandHandler() = default;
    ~CCommandHandler() override = default;

    // Makes the next handler current when this one is, then destroys the object.
    void Dispose() override;
    // The text menus' commands (editing, styles, sizes, colours, fonts); others pass on. 1 handled, 0 not.
    virtual int DoCommand(std::int32_t command);
    // The interval this handler wants for its idle work: 60.
    virtual int Idle();
    // Passes the menu-enabling round on to the next handler.
    virtual void UpdateMenus();
    virtual void Undo() {}
    virtual void Cut() {}
    virtual void Copy() {}
    virtual void Paste() {}
    virtual void Clear() {}
    virtual void SelectAll() {}
    virtual void ReservedA() {}
    virtual int ReservedB() { return 0; }
    // Page and line keys become scroll commands; others pass on. 0 when nobody takes it.
    virtual int DoKey(std::uint8_t character, std::uint8_t virtualKey);
    virtual void SetTextStyle(int mask, const TextStyle* style) {}
    // Enables and checks the text menus for a style and keeps it as the current style.
    virtual void EnableCommands(TextStyle style);
    // Passes a notice to the next handler; 0 when there is none.
    virtual std::int32_t PassNotify(std::int32_t a, std::int32_t b, std::int32_t c);
    virtual int ReservedC() { return 0; }

    void SetNextHandler(CCommandHandler* next) { next_ = next; }
    CCommandHandler* NextHandler() const { return next_; }
    // The next handler's DoCommand; 0 when there is none.
    int PassCommand(std::int32_t command);
    bool IsCurrent() const;
    // The font chooser for the current style (commands 70 and 74).
    void ChooseFont();

private:
    CCommandHandler* next_ = nullptr;
};

// The handler that has the focus; menus, keys and enabling start there.
extern CCommandHandler* gCurrentHandler;
// The application object, end of every chain.
extern CApp* gApp;
// The menu bar that takes enable and check calls.
extern CMenuBar* gMenuBar;
// The last style given to EnableCommands.
extern TextStyle gCurrentStyle;
// Input state for handlers, written by the window procedure.
struct InputState {
    std::uint32_t eventTicks = 0;
    bool shift = false;
    bool ctrl = false;
    bool rightButton = false;
    std::int32_t lastUpX = 0, lastUpY = 0;
    std::uint32_t lastUpTicks = 0;
    std::int32_t downX = 0, downY = 0;  // the press being handled, in screen coordinates
};
extern InputState gInput;

// True when the press being handled completes a double click whose first press came at
// firstPressTicks: the left button, released since that press, pressed again within the
// double-click time of that release and near where it was released. A click elsewhere in
// between (another window, its close box) breaks the pair. False otherwise.
bool SecondPress(std::uint32_t firstPressTicks);

// Runs dialog 133 with a number in item 3; the number, or 0 when cancelled.
long AskNumber(long initial);
// Runs the colour chooser on the red, green and blue bytes; 1 on OK (bytes written), 0 on cancel.
int ChooseColour(std::uint8_t rgb[3]);

}  // namespace tw::framework
