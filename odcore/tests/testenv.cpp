// Process set-up of the kernel's tests: the engine's assertion routine is made to report and
// return (mode 1) so that tests of unsupported operations can observe their results.
#include <odcore/odconfigstore.h>

#include <odbasics/oderror.h>

#include <gtest/gtest.h>

namespace {

class KernelTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        OdConfigStore config;
        const OdString debug[2] = {OdString("debug"), OdString()};
        config.Set(OdString("assertMode"), OdString("1"), debug);
        OdConfig* previous = DefaultConfig();
        DefaultConfig(&config);
        ODAX_assert("mode read once", __FILE__, __LINE__);  // caches mode 1 for the process
        DefaultConfig(previous);
    }
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new KernelTestEnvironment);

}  // namespace
