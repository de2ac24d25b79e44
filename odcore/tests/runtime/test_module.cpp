// Loadable modules: load counting with the set-up entry, the module manager and the root's list.
#include <odcore/odinit.h>
#include <odcore/odmodule.h>

#include <odbasics/odloader.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "kerneltest.h"

namespace {

#ifdef ODCORE_TEST_MODULE_DIR

class ModuleTest : public KernelTest {
protected:
    void SetUp() override {
        // Must run first: the directory and the settings used below belong to the kernel fixture.
        KernelTest::SetUp();
        // The modules are copied into the test's own module directory; nothing else is searched
        // but the directory of the libraries, where they are not.
        for (const char* name : {"libodcoretestmod.so", "libodcoretestplain.so"}) {
            const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) / name;
            // Stops with the path in the message; copy_file would throw on a missing source
            // instead.
            ASSERT_TRUE(std::filesystem::exists(built)) << built;
            std::filesystem::copy_file(built, dir / name);
        }
        Set("defaultModulePath", dir.c_str());
        log = Path("init.log");
    }

    // The set-up entry's calls so far, one "attach,reserved" per line.
    std::string Calls() const { return Read(log); }

    std::string log;
    // As members these two outlive the locals of a test body. A test that needs a value puts its
    // own ScopedEnv on top, and that one is undone first.
    ScopedEnv logEnv{"ODCORE_TEST_INITLOG", nullptr};
    ScopedEnv resultEnv{"ODCORE_TEST_INITRESULT", nullptr};
};

TEST_F(ModuleTest, LoadsOnceAndUnloadsAtTheLastUnload) {
    ScopedEnv env("ODCORE_TEST_INITLOG", log.c_str());
    OdLoadableModule module(OdString("odcoretestmod"));
    EXPECT_EQ(module.GetHandle(), nullptr);
    EXPECT_EQ(module.Load(), 0);
    // The second Load only raises the count: it stands at 2 while the log holds a single "1,0".
    EXPECT_EQ(module.Load(), 0);
    EXPECT_EQ(module.GetLoadCount(), 2);
    EXPECT_EQ(Calls(), "1,0\n");
    // Goes from 2 to 1, so the library stays loaded and the set-up entry is not called. Only the
    // step from 1 to 0 adds "0,0" and clears the handle.
    EXPECT_EQ(module.Unload(), 0);
    EXPECT_NE(module.GetHandle(), nullptr);
    EXPECT_EQ(module.GetLoadCount(), 1);
    EXPECT_EQ(module.Unload(), 0);
    EXPECT_EQ(module.GetHandle(), nullptr);
    EXPECT_EQ(Calls(), "1,0\n0,0\n");
}

TEST_F(ModuleTest, UnloadWithoutLoadIsRefusedAndTheCountStaysZero) {
    ScopedEnv env("ODCORE_TEST_INITLOG", log.c_str());
    OdLoadableModule module(OdString("odcoretestmod"));
    // An Unload without a Load must not lower the count, because the steps between 0 and 1 decide
    // when the library is really loaded and unloaded.
    EXPECT_EQ(module.Unload(), -5001);
    EXPECT_EQ(module.GetLoadCount(), 0);
    // The next Load really loads.
    EXPECT_EQ(module.Load(), 0);
    EXPECT_NE(module.GetHandle(), nullptr);
    EXPECT_EQ(module.GetLoadCount(), 1);
    EXPECT_EQ(module.Unload(), 0);
    EXPECT_EQ(module.Unload(), -5001);
    EXPECT_EQ(module.GetLoadCount(), 0);
    // One attach and one detach: neither refused Unload reached the set-up entry.
    EXPECT_EQ(Calls(), "1,0\n0,0\n");
}

TEST_F(ModuleTest, MissingLibraryAndLibraryWithoutSetUp) {
    OdLoadableModule missing(OdString("odcorenosuchmodule"));
    // A library that is not found leaves neither a count nor a handle, so there is nothing to
    // unload afterwards.
    EXPECT_EQ(missing.Load(), -5002);
    EXPECT_EQ(missing.GetLoadCount(), 0);
    EXPECT_EQ(missing.GetHandle(), nullptr);

    OdLoadableModule plain(OdString("odcoretestplain"));
    // The set-up entry is optional: a library without one loads, counts and unloads like the
    // others.
    EXPECT_EQ(plain.Load(), 0);
    EXPECT_EQ(plain.GetLoadCount(), 1);
    EXPECT_EQ(plain.Unload(), 0);
    EXPECT_EQ(plain.GetHandle(), nullptr);
}

TEST_F(ModuleTest, ModulesLoadOnlyFromTheConfiguredDirectory) {
    // Not through the current directory, even when the library lies there.
    Set("defaultModulePath", "");
    // The current directory belongs to the whole process, so it is remembered here and put back
    // before anything is checked.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    OdLoadableModule module(OdString("odcoretestplain"));
    // The result is kept and compared only after the directory is restored.
    const int rc = module.Load();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(rc, -5002);
    // Names with a directory part are refused outright.
    OdLoadableModule escaped(OdString("../odcoretestplain"));
    EXPECT_EQ(escaped.Load(), -5002);
}

TEST_F(ModuleTest, AFailedSetUpStillCountsTheLoad) {
    ScopedEnv env("ODCORE_TEST_INITLOG", log.c_str());
    ScopedEnv result("ODCORE_TEST_INITRESULT", "-42");
    OdLoadableModule module(OdString("odcoretestmod"));
    // Load passes on what the set-up entry returned, yet the library stays loaded with a count of
    // 1. A negative result such as -42 therefore still needs its Unload, unlike -5002 for a
    // missing library.
    EXPECT_EQ(module.Load(), -42);
    EXPECT_EQ(module.GetLoadCount(), 1);
    EXPECT_NE(module.GetHandle(), nullptr);
    EXPECT_EQ(module.Unload(), 0);
    EXPECT_EQ(Calls(), "1,0\n0,0\n");
}

TEST_F(ModuleTest, DestroyingTheManagerUnloadsEachModuleOnce) {
    ScopedEnv env("ODCORE_TEST_INITLOG", log.c_str());
    {
        OdDllManager manager;
        // Not deleted by the test: once registered, the module is left to the manager.
        auto* module = new OdConnectionFactoryModule(OdString("odcoretestmod"));
        manager.RegisterDll(module);
        // Five loads against a single detach in the log at the end show that the manager unloads
        // the library whatever the count is, and calls the set-up entry just once.
        for (int i = 0; i < 5; ++i) ASSERT_EQ(module->Load(), 0);
        EXPECT_EQ(module->GetLoadCount(), 5);
        // A newer registration of the same name is found first.
        auto* newer = new OdConnectionFactoryModule(OdString("odcoretestmod"));
        // Never loaded, so its end adds no line to the log.
        manager.RegisterDll(newer);
        EXPECT_EQ(manager.GetLoadable(OdString("odcoretestmod")), newer);
        EXPECT_EQ(manager.GetLoadable(OdString("other")), nullptr);
    }
    // Read after the block, since the manager's destructor writes the last line.
    EXPECT_EQ(Calls(), "1,0\n0,0\n");
}

TEST_F(ModuleTest, RootListLoadsOnAddAndUnloadsAtTheEnd) {
    ScopedEnv env("ODCORE_TEST_INITLOG", log.c_str());
    EXPECT_EQ(root->AddLoadableModule(nullptr), -5001);
    auto* module = new OdLoadableModule(OdString("odcoretestmod"));
    // Adding loads the module: the count is 1 without a Load call here. The later refused add does
    // not raise it.
    ASSERT_EQ(root->AddLoadableModule(module), 0);
    EXPECT_EQ(root->FindLoadableModule(OdString("odcoretestmod")), module);
    EXPECT_EQ(root->AddLoadableModule(module), -5001);  // loaded already
    EXPECT_EQ(module->GetLoadCount(), 1);

    // Can be a local object because the failed add keeps it off the list, as the null lookup
    // confirms.
    OdLoadableModule missing(OdString("odcorenosuchmodule"));
    EXPECT_EQ(root->AddLoadableModule(&missing), -5002);
    EXPECT_EQ(root->FindLoadableModule(OdString("odcorenosuchmodule")), nullptr);

    // The kernel is ended inside the test so that the unload done for the root's list can be read
    // in the log.
    EXPECT_EQ(DeinitODAX(), 0);
    EXPECT_EQ(Calls(), "1,0\n0,0\n");
}

#endif

}  // namespace
