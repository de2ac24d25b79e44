// Index-service modules: the built-in stub, the fake stub standing in for a missing "verity", and
// a real service library with its set-up, information and service entries.
#include <odcore/odindexservice.h>
#include <odcore/odindexstub.h>
#include <odcore/odinit.h>
#include <odcore/odmodule.h>

#include <odbasics/odloader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kerneltest.h"

namespace {

#ifdef ODCORE_TEST_MODULE_DIR

class IndexModuleTest : public KernelTest {
protected:
    // The base set-up runs first because the configuration and the directory used below come from
    // it.
    void SetUp() override {
        KernelTest::SetUp();
        Set("defaultModulePath", dir.c_str());
        initLog = Path("init.log");
        serviceLog = Path("service.log");
    }

    // Places the test library (or its build without "UngetService") under a library name.
    void Place(const char* libraryName, bool withUnget = true) {
        const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) /
                           (withUnget ? "libodcoretestindex.so" : "libodcoretestindexnounget.so");
        // A failed assertion leaves only this helper, so the calling test still runs on and fails
        // at its own checks.
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        // The name "odindex" becomes "libodindex.so". The copy throws if the target is already
        // there, so a name can be placed once per test.
        std::filesystem::copy_file(built, dir / (std::string("lib") + libraryName + ".so"));
    }

    // The library's count of live service objects.
    static int LiveServices(OdModuleHandle* handle) {
        void* entry = nullptr;
        EXPECT_EQ(OdDynamicLoader::GetEntryPoint("LiveServices", handle, entry), 0);
        // A missing entry gives -1, which can match neither of the counts the tests expect (0 or
        // 2).
        return entry ? reinterpret_cast<int (*)()>(entry)() : -1;
    }

    std::string initLog;
    std::string serviceLog;
    // These keep settings from outside away from the library; a test that wants a log or another
    // module name sets its own value on top.
    ScopedEnv initEnv{"ODCORE_TEST_INITLOG", nullptr};
    ScopedEnv serviceEnv{"ODCORE_TEST_SERVICELOG", nullptr};
    ScopedEnv nameEnv{"ODCORE_TEST_MODULENAME", nullptr};
};

TEST_F(IndexModuleTest, StubIsBuiltInAndNeverLoadsALibrary) {
    // A library of the stub's name would be found: it must not be loaded.
    Place("stub");
    // The library writes to this log when it is set up, so a wrongly loaded one would leave a
    // trace.
    ScopedEnv env("ODCORE_TEST_INITLOG", initLog.c_str());
    OdIndexServiceModule module(OdString("stub"), OdString("stub"));
    EXPECT_EQ(module.Load(), 0);
    EXPECT_TRUE(module.IsStub());
    EXPECT_EQ(Read(initLog), "");
    OdIndexService* service = module.GetService();
    ASSERT_NE(service, nullptr);
    auto* stub = dynamic_cast<OdStubIndexService*>(service);
    ASSERT_NE(stub, nullptr);
    EXPECT_TRUE(stub->IsReal());
    OdIndexSpec* spec = nullptr;
    EXPECT_EQ(service->CreateIndex(OdString("00007_NameIdx"), nullptr, spec), 0);
    ASSERT_NE(spec, nullptr);
    OdIndexStatus* status = nullptr;
    EXPECT_EQ(service->GetStatus(spec, 2, status, nullptr), -5105);
    float estimate = 0;
    EXPECT_EQ(service->EvaluateIndex(spec, nullptr, estimate), 0);
    uint32_t bits = 0;
    // The estimate is compared bit by bit, so a value that is merely close fails. Copying the
    // bytes avoids reading a float through an integer pointer.
    std::memcpy(&bits, &estimate, sizeof bits);
    EXPECT_EQ(bits, 0x3F7FF972u);
    EXPECT_EQ(service->CloseIndex(spec), 0);
    // A null service is accepted and reported as success.
    EXPECT_EQ(module.UngetService(nullptr), 0);
    EXPECT_EQ(module.UngetService(service), 0);
    EXPECT_EQ(module.Unload(), 0);
    EXPECT_TRUE(module.IsStub()) << "Unload leaves the stub marker alone";
}

TEST_F(IndexModuleTest, MissingVerityFailsUnlessItsLoadErrorIsSuppressed) {
    struct Case {
        const char* suppress;  // null: not configured
        int load;
    };
    // The unconfigured case has to come first: nothing removes the key again, so after the second
    // round it would no longer be absent.
    for (const Case& c : {Case{nullptr, -5002}, Case{"0", -5002}, Case{"1", 0}}) {
        SCOPED_TRACE(c.suppress ? c.suppress : "absent");
        if (c.suppress)
            Set("suppressLoadError", c.suppress, {"services", "3rdParty", "indexes", "verity"});
        OdIndexServiceModule module(OdString("verity"), OdString("odv"));
        EXPECT_EQ(module.Load(), c.load);
        if (c.load != 0) {
            EXPECT_EQ(module.GetHandle(), nullptr);
            EXPECT_EQ(module.GetService(), nullptr);
            // After a failed load there is neither a handle nor a service, so nothing is left to
            // check.
            continue;
        }
        OdIndexService* service = module.GetService();
        ASSERT_NE(service, nullptr);
        auto* stub = dynamic_cast<OdStubIndexService*>(service);
        ASSERT_NE(stub, nullptr);
        EXPECT_FALSE(stub->IsReal()) << "a stand-in is a fake";
        OdIndexSpec* spec = nullptr;
        EXPECT_EQ(service->OpenIndex(OdString("00007_Text"), nullptr, spec), 0);
        EXPECT_EQ(service->InsertData(spec, nullptr, nullptr), -5115);
        EXPECT_EQ(service->CloseIndex(spec), 0);
        EXPECT_EQ(module.UngetService(service), 0);
    }
}

TEST_F(IndexModuleTest, OtherMissingServiceFailsEvenWithItsOwnSuppression) {
    Set("suppressLoadError", "1", {"services", "3rdParty", "indexes", "fulltext"});
    OdIndexServiceModule module(OdString("fulltext"), OdString("odfulltext"));
    EXPECT_EQ(module.Load(), -5002);
    EXPECT_EQ(module.GetService(), nullptr);
}

TEST_F(IndexModuleTest, LibraryIsSetUpOnLoadAndTornDownOnUnload) {
    Place("odindex");
    // Must be in place before Load, since the set-up entry writes its line during that call.
    ScopedEnv init("ODCORE_TEST_INITLOG", initLog.c_str());
    ScopedEnv log("ODCORE_TEST_SERVICELOG", serviceLog.c_str());
    OdIndexServiceModule module(OdString("ZIV-Index-Service"), OdString("odindex"));
    ASSERT_EQ(module.Load(), 0);
    EXPECT_EQ(Read(initLog), "1,0\n");
    OdIndexService* first = module.GetService();
    OdIndexService* second = module.GetService();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "each call makes a new service object";
    EXPECT_EQ(LiveServices(module.GetHandle()), 2);
    // Both objects go back before Unload because their code lives in the library.
    EXPECT_EQ(module.UngetService(first), 0);
    EXPECT_EQ(module.UngetService(second), 0);
    EXPECT_EQ(LiveServices(module.GetHandle()), 0);
    EXPECT_EQ(module.Unload(), 0);
    // Set-up wrote "1,0" and tear-down added "0,0", so each ran exactly once.
    EXPECT_EQ(Read(initLog), "1,0\n0,0\n");
}

TEST_F(IndexModuleTest, WithoutUngetServiceTheKernelDestroysTheService) {
    Place("odindex", false);
    ScopedEnv log("ODCORE_TEST_SERVICELOG", serviceLog.c_str());
    OdIndexServiceModule module(OdString("ZIV-Index-Service"), OdString("odindex"));
    ASSERT_EQ(module.Load(), 0);
    OdIndexService* service = module.GetService();
    ASSERT_NE(service, nullptr);
    // The code -5003 reports the missing entry, but the object is destroyed all the same, as the
    // count and the log below show. A caller must not use or return it again after this error.
    EXPECT_EQ(module.UngetService(service), -5003);
    EXPECT_EQ(LiveServices(module.GetHandle()), 0);
    EXPECT_EQ(Read(serviceLog), "gone\n");
    EXPECT_EQ(module.Unload(), 0);
}

// Load does not compare names and succeeds. GetService does: the library gives its name as
// "odbasics", so the answer is null and no object is made.
TEST_F(IndexModuleTest, LibraryThatNamesAnotherModuleGetsNoServiceCall) {
    Place("odindex");
    ScopedEnv name("ODCORE_TEST_MODULENAME", "odbasics");
    OdIndexServiceModule module(OdString("ZIV-Index-Service"), OdString("odindex"));
    ASSERT_EQ(module.Load(), 0);
    EXPECT_EQ(module.GetService(), nullptr);
    EXPECT_EQ(LiveServices(module.GetHandle()), 0) << "GetService never ran";
    EXPECT_EQ(module.Unload(), 0);
}

TEST_F(IndexModuleTest, LibraryWithoutInformationEntryGetsNoServiceCall) {
    // A library of the system that is no index service.
    const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) / "libodcoretestmod.so";
    // Copied by hand because Place only knows the two index libraries.
    std::filesystem::copy_file(built, dir / "libodindex.so");
    OdIndexServiceModule module(OdString("ZIV-Index-Service"), OdString("odindex"));
    ASSERT_EQ(module.Load(), 0);
    EXPECT_EQ(module.GetService(), nullptr);
    EXPECT_EQ(module.Unload(), 0);
}

#endif

}  // namespace
