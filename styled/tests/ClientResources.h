// The client's resources (the container its build leaves beside the program) as the
// program's own, for tests of parts that show the client's dialogs and texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"

namespace tw::styled::test {

inline void UseClientResources() {
    static foundation::CWinResFile app;
    static foundation::ResModule* module = nullptr;
    if (!module) {
        std::ifstream in(TWCLIENT_RESOURCES, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        module = foundation::LoadResModule(bytes.data(), bytes.size());
        ASSERT_NE(module, nullptr) << TWCLIENT_RESOURCES;
        app.Init(module);
    }
    foundation::SetAppResFile(&app);
    foundation::SetStringModule(module);
}

}  // namespace tw::styled::test
