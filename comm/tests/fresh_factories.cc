// Every test starts with the core stack alone: the transport tests install
// their device, link and session factories, and in one test process those
// would otherwise reach the tests of the core that expect none.
#include <gtest/gtest.h>

#include "tw/comm/CSessMdm.h"
#include "tw/comm/CTWP.h"

namespace {

class FreshFactories : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        tw::comm::SetDeviceFactory({});
        tw::comm::SetLinkFactory({});
        tw::comm::SetSessionFactory({});
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFactories);
    return true;
}();

}  // namespace
