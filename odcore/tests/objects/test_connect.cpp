// Connecting a database handle: the local server in process, remote servers through the
// communication library, and the served-object base of the exception object.
#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>
#include <odcore/odmodule.h>

#include <odbasics/dllname.h>
#include <odbasics/odloader.h>
#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include "kerneltest.h"

namespace {

// Stands for a communication library that is not installed, whatever is installed beside the
// libraries of this build: loading it fails as a missing library does.
class AbsentCommunicationModule : public OdConnectionFactoryModule {
public:
    using OdConnectionFactoryModule::OdConnectionFactoryModule;
    int Load() override {
        ++attempts;
        return OdERR_MODULE_LOAD;
    }
    int attempts = 0;  // loads asked for
};

class ConnectTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Set("defaultModulePath", dir.c_str());
        DllNameClass names[] = {DllNameClass('p', 1), DllNameClass('g')};
        for (DllNameClass& name : names) {
            const OdString fileName(static_cast<char*>(name));
            root->GetDllManager()->RegisterDll(new AbsentCommunicationModule(fileName));
        }
    }
    // Loads asked of the absent library of that file name.
    int Attempts(const char* fileName) {
        auto* module = dynamic_cast<AbsentCommunicationModule*>(
            root->GetDllManager()->GetLoadable(OdString(fileName)));
        return module ? module->attempts : -1;
    }
};

// A handle that is a dictionary for the purpose of the server split.
class DictionaryHandle : public OdBase {
public:
    int IsDictionary() const override { return 1; }
};

class CountedExcept : public OdLocalExcept {
public:
    using OdLocalExcept::OdLocalExcept;
    ~CountedExcept() override { ++destroyed; }
    static int destroyed;
};
int CountedExcept::destroyed = 0;

TEST(ConnectNoKernelTest, ConnectNeedsTheKernel) {
    OdBase base;
    EXPECT_EQ(base.Connect(OdString("")), -2063);
    EXPECT_EQ(base.GetState(), OdINITIALIZED);
    EXPECT_EQ(base.DisConnect(), -2010);
}

TEST_F(ConnectTest, EmptyNameConnectsLocally) {
    OdBase base;
    EXPECT_EQ(base.GetState(), OdINITIALIZED);
    EXPECT_EQ(base.GetLinkCount(), 1);
    ASSERT_EQ(base.Connect(OdString("")), 0);
    EXPECT_EQ(base.GetCommMode(), OdCM_LOCAL);
    EXPECT_EQ(base.GetState(), OdCONNECTED);
    EXPECT_STREQ(base.GetPhysicalServer().StrGet(), "LOCAL");
    EXPECT_STREQ(base.GetClientName().StrGet(), "client");
    ASSERT_NE(base.GetExcept(), nullptr);
    EXPECT_EQ(base.GetExcept()->GetDatabase(), &base);
    EXPECT_EQ(base.GetConnection(), nullptr);

    EXPECT_EQ(base.Connect(OdString("")), -2009);
    EXPECT_EQ(base.GetState(), OdCONNECTED);

    EXPECT_EQ(base.DisConnect(), 0);
    EXPECT_EQ(base.GetState(), OdINITIALIZED);
    EXPECT_EQ(base.GetExcept(), nullptr);
    EXPECT_TRUE(base.GetPhysicalServer().IsEmpty());
    EXPECT_EQ(base.GetCommMode(), OdCM_LOCAL);  // kept until the next Connect
    EXPECT_EQ(base.DisConnect(), -2010);
}

TEST_F(ConnectTest, DisconnectTwiceAfterAConnection) {
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    EXPECT_EQ(base.DisConnect(), 0);
    EXPECT_EQ(base.DisConnect(), -2010);
    // A handle can connect again after a disconnect.
    EXPECT_EQ(base.Connect(OdString("LOCAL")), 0);
}

TEST_F(ConnectTest, ServerNamesThatConnectLocally) {
    Set("name", "ODAX$LOCAL", {"servers", "here"});
    for (const char* name : {"LOCAL", "ODAX$LOCAL", "here"}) {
        OdBase base;
        EXPECT_EQ(base.Connect(OdString(name)), 0) << name;
        EXPECT_EQ(base.GetCommMode(), OdCM_LOCAL) << name;
        EXPECT_STREQ(base.GetServer().StrGet(), name);
        EXPECT_STREQ(base.GetPhysicalServer().StrGet(), "LOCAL") << name;
    }
}

TEST_F(ConnectTest, RemoteServersNeedTheCommunicationLibrary) {
    Set("name", "ODAX@dbhost", {"servers", "far"});
    struct Case {
        const char* server;
        const char* physical;
    };
    const Case cases[] = {
        {"ODAX@dbhost", "dbhost"},
        {"dbhost", "dbhost"},
        {"far", "dbhost"},
        {"GATE$LOCAL", "LOCAL"},  // another protocol word asks for a gateway library
    };
    for (const Case& c : cases) {
        OdBase base;
        EXPECT_EQ(base.Connect(OdString(c.server)), -5002) << c.server;
        EXPECT_EQ(base.GetState(), OdINITIALIZED);
        EXPECT_EQ(base.GetCommMode(), OdCM_CLIENT);
        EXPECT_EQ(base.GetConnection(), nullptr);
        EXPECT_EQ(base.connectionFactory, nullptr);
        EXPECT_EQ(base.GetExcept(), nullptr);
        EXPECT_STREQ(base.GetPhysicalServer().StrGet(), c.physical) << c.server;
        EXPECT_EQ(base.DisConnect(), -2010);
    }
}

TEST_F(ConnectTest, DictionariesKeepAForeignProtocolWordInTheServerName) {
    for (const char* server : {"GATE$host", "foo$host"}) {
        SCOPED_TRACE(server);
        DictionaryHandle dictionary;
        // The communication library (letter "p") is asked for, not a gateway: while it is
        // absent the loader's code is the result.
        EXPECT_EQ(dictionary.Connect(OdString(server)), -5002);
        EXPECT_STREQ(dictionary.GetPhysicalServer().StrGet(), server);
        EXPECT_EQ(dictionary.KindMask(), 2);
    }
    EXPECT_EQ(Attempts("odremote"), 2);
    EXPECT_EQ(Attempts("odg"), 0);
    // A plain database with the same text asks for the gateway library instead.
    OdBase base;
    EXPECT_EQ(base.Connect(OdString("foo$host")), -5002);
    EXPECT_STREQ(base.GetPhysicalServer().StrGet(), "host");
    EXPECT_EQ(Attempts("odremote"), 2);
    EXPECT_EQ(Attempts("odg"), 1);
}

TEST_F(ConnectTest, TheCommunicationModuleIsRegisteredOnce) {
    OdBase a, b;
    EXPECT_EQ(a.Connect(OdString("ODAX@one")), -5002);
    EXPECT_EQ(b.Connect(OdString("ODAX@two")), -5002);
    OdLoadableModule* module = root->GetDllManager()->GetLoadable(OdString("odremote"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetLoadCount(), 0);
    int error = 0;
    EXPECT_EQ(OdGetConnectionFactory(OdString("ODAX"), error), nullptr);
    EXPECT_EQ(error, -5002);
}

TEST_F(ConnectTest, ClientNameComesFromTheKernelRoot) {
    root->SetDefaultClientName(OdString("planner"));
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    EXPECT_STREQ(base.GetClientName().StrGet(), "planner");
}

TEST_F(ConnectTest, ServedObjectBaseWithoutRegistry) {
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    OdExcept* except = base.GetExcept();
    EXPECT_EQ(except->Register(), 0);
    EXPECT_EQ(except->GetServiceId(), 0u);
    EXPECT_EQ(except->UnRegister(), 0);
    int result = 0;
    EXPECT_EQ(except->Serve(nullptr, result), -2998);
    EXPECT_EQ(result, -2998);
    OdString name("kept");
    except->GetName1(name);
    except->GetName2(name);
    EXPECT_STREQ(name.StrGet(), "kept");

    // CallDestructor runs the whole destructor in place, or destroys and frees with null.
    alignas(CountedExcept) unsigned char storage[sizeof(CountedExcept)];
    auto* local = new (storage) CountedExcept(&base);
    local->CallDestructor(local);
    EXPECT_EQ(CountedExcept::destroyed, 1);
    (new CountedExcept(&base))->CallDestructor(nullptr);
    EXPECT_EQ(CountedExcept::destroyed, 2);
}

#ifdef ODCORE_TEST_MODULE_DIR

// Remote connections through a stand-in communication library in the test's module directory.
// The configured directory is searched first, so the stand-in is found whatever is installed.
class RemoteConnectTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Set("defaultModulePath", dir.c_str());
        const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) / "libodcoretestcomm.so";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, dir / "libodremote.so");
    }

    std::string LastConnect() {
        OdLoadableModule* module = root->GetDllManager()->GetLoadable(OdString("odremote"));
        if (!module || !module->GetHandle()) return "(not loaded)";
        void* entry = nullptr;
        if (OdDynamicLoader::GetEntryPoint("LastConnect", module->GetHandle(), entry) != 0)
            return "(no entry)";
        return reinterpret_cast<const char* (*)()>(entry)();
    }

    ScopedEnv result{"ODCORE_TEST_CONNECTRESULT", nullptr};
};

TEST_F(RemoteConnectTest, ConnectsThroughTheFactoryWithTheServerSettings) {
    Set("name", "ODAX@dbhost", {"servers", "far"});
    Set("clientName", "planner", {"servers", "far"});
    Set("service", "odax2", {"servers", "far"});
    Set("timeOut", "12");
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("far")), 0);
    EXPECT_EQ(base.GetCommMode(), OdCM_CLIENT);
    EXPECT_EQ(base.GetState(), OdCONNECTED);
    EXPECT_NE(base.GetConnection(), nullptr);
    EXPECT_NE(base.connectionFactory, nullptr);
    ASSERT_NE(base.GetExcept(), nullptr);
    EXPECT_STREQ(base.GetPhysicalServer().StrGet(), "dbhost");
    EXPECT_STREQ(base.GetClientName().StrGet(), "planner");
    EXPECT_EQ(LastConnect(), "planner|dbhost|odax2|tcp|12");
    EXPECT_EQ(base.DisConnect(), 0);
    EXPECT_EQ(base.GetConnection(), nullptr);
    EXPECT_EQ(base.connectionFactory, nullptr);
    // The library stays loaded for later connections.
    EXPECT_EQ(root->GetDllManager()->GetLoadable(OdString("odremote"))->GetLoadCount(), 1);
}

TEST_F(RemoteConnectTest, AFailedConnectionLeavesNoConnection) {
    ScopedEnv fail("ODCORE_TEST_CONNECTRESULT", "-2506");
    OdBase base;
    EXPECT_EQ(base.Connect(OdString("dbhost")), -2506);
    EXPECT_EQ(base.GetState(), OdINITIALIZED);
    EXPECT_EQ(base.GetCommMode(), OdCM_CLIENT);
    EXPECT_EQ(base.GetConnection(), nullptr);
    EXPECT_EQ(base.connectionFactory, nullptr);
    EXPECT_EQ(base.GetExcept(), nullptr);
    // A local connection never asks for the client name of a server section.
    EXPECT_EQ(LastConnect(), "client|dbhost|odax|tcp|30");
}

#endif

}  // namespace
