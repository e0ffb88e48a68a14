// Test helper: collects the assertion boxes shown while it lives, answering
// each with "No" (go on).
#pragma once

#include <string>
#include <vector>

#include "tw/foundation/DialogProvider.h"

class AssertionBoxes {
public:
    AssertionBoxes() { tw::foundation::SetDialogProvider(&dialogs_); }
    ~AssertionBoxes() { tw::foundation::SetDialogProvider(nullptr); }
    AssertionBoxes(const AssertionBoxes&) = delete;
    AssertionBoxes& operator=(const AssertionBoxes&) = delete;

    // "<expression>, file <source>" of each failed assertion, in order.
    std::vector<std::string> Failures() const {
        std::vector<std::string> out;
        const std::string head = "Assertion failed: ";
        for (const auto& box : dialogs_.shown()) {
            if (box.text.rfind(head, 0) != 0) continue;
            const auto end = box.text.find(", line ");
            out.push_back(box.text.substr(head.size(), end - head.size()));
        }
        return out;
    }

private:
    tw::foundation::ScriptedDialogs dialogs_;
};
