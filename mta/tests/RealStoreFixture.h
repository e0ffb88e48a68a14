// A test on a real post office in a fresh temporary folder, with the server's own
// resources installed (the directory reads its character maps from them).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MailPostOffice.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/SysFiles.h"
#include "tw/mta/GatewayDefinition.h"

namespace tw::mta {

class RealStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::string resources = [] {
            std::ifstream in(TWSPRA_RESOURCES, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }();
        foundation::SetProgramResources(resources.data(), resources.size());
        ASSERT_TRUE(foundation::InstallAppResources());
        std::string tmpl = (std::filesystem::temp_directory_path() / "twmail-store-XXXXXX").string();
        home = mkdtemp(tmpl.data());
        po = std::make_unique<MailPostOffice>(home, true);
        ASSERT_TRUE(po->ok());
        ASSERT_EQ(po->OpenDirectory(), 0);
        ASSERT_EQ(po->OpenQueue(100), 0);
        // Gateways are enabled, as on a post office that exchanges mail with others.
        kernel::ServerSysProfile().bytes[kProfileGatewaysByte] |= kProfileGatewaysBit;
    }
    void TearDown() override {
        po.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // The subjects in the user's mailbox, sorted.
    std::vector<std::string> Subjects(const NameID& who) {
        std::vector<std::string> out;
        EXPECT_EQ(po->Subjects(who, &out), 0);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string home;
    std::unique_ptr<MailPostOffice> po;
};

}  // namespace tw::mta
