// Keeps every test of the binary away from the real settings: XDG_CONFIG_HOME points at a fresh
// folder for the whole run. Tests that look into the store still set a folder of their own.
#include "tests/platform/os/TestFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class IsolatedConfig : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<testing_os::TestFolder>();
        env_ = std::make_unique<testing_os::ScopedEnv>("XDG_CONFIG_HOME", folder_->path().c_str());
    }
    void TearDown() override {
        env_.reset();
        folder_.reset();
    }

private:
    std::unique_ptr<testing_os::TestFolder> folder_;
    std::unique_ptr<testing_os::ScopedEnv> env_;
};

[[maybe_unused]] ::testing::Environment* const isolatedConfig =
    ::testing::AddGlobalTestEnvironment(new IsolatedConfig);

} // namespace
