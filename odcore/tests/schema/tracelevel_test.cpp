// The trace level of class loading: read once from [debug] "loadClass" of the running kernel.
#include <odcore/odmetahandle.h>

#include <gtest/gtest.h>

#include "../kerneltest.h"
#include "schematest.h"

namespace {

// The level is cached beyond a single test, so TearDown drops it before the base fixture is torn
// down. Otherwise a level of 2 read here would stay behind for later tests.
class LoadClassTraceTest : public KernelTest {
protected:
    void TearDown() override {
        OdResetLoadClassTraceLevel();
        KernelTest::TearDown();
    }
};

TEST_F(LoadClassTraceTest, LevelComesFromTheDebugSectionOnce) {
    OdResetLoadClassTraceLevel();
    EXPECT_EQ(OdLoadClassTraceLevel(), 0);  // absent key
    Set("loadClass", "2", {"debug"});
    EXPECT_EQ(OdLoadClassTraceLevel(), 0);  // read once
    OdResetLoadClassTraceLevel();
    EXPECT_EQ(OdLoadClassTraceLevel(), 2);
}

TEST_F(LoadClassTraceTest, TracedLoadAndPrepareWriteTheirLines) {
    Set("loadClass", "2", {"debug"});
    // The reset follows the Set, so the next read of the level sees 2 and not a value cached
    // earlier.
    OdResetLoadClassTraceLevel();
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    desc->typeName = "A";
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    testing::internal::CaptureStdout();
    // Starts at -1, so the later check for 0 proves that GetClassPtr wrote the result.
    int err = -1;
    EXPECT_EQ(handle.GetClassPtr(err, 3), desc);
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(desc->prepares, 1);
    EXPECT_NE(written.find("Class: A:v1 was loaded\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Class: A:v1 was prepared\n"), std::string::npos) << written;
    // At level 2 the finished steps are reported, but no line announcing a step beforehand.
    EXPECT_EQ(written.find(" will be "), std::string::npos) << written;
    handle.UnloadClassDesc(OdFLAT);
}

}  // namespace
