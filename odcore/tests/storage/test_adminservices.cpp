// The index services of a database's administration: loading by name from the allow-list only,
// sessions registered with the current transaction resource, collects, session transactions and
// the close that gives every service back.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>
#include <odcore/odrootblock.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstub.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "kerneltest.h"
#include "recordingresource.h"

namespace {

// The list holds plain pointers to two services on the stack. Removing an entry must leave the
// service itself usable, because the list does not own it.
TEST(IndexServiceList, NamesAreListedOnceAndEntriesGoWithoutTheirServices) {
    OdStubIndexService first(1), second(1);
    OdIndexServiceList list;
    EXPECT_EQ(list.Add(OdString("a"), &first), 0);
    EXPECT_EQ(list.Add(OdString("b"), &second), 0);
    // The name alone decides: "a" is taken, so the add fails with -5108 even though the service
    // offered is a different one.
    EXPECT_EQ(list.Add(OdString("a"), &second), -5108);
    OdIndexService* found = nullptr;
    // Find returns the position of the entry, so "b", added second, gives 1. A miss gives -1 and
    // sets the out pointer to null, although it still held the result of the lookup before.
    EXPECT_EQ(list.Find(OdString("b"), found), 1);
    EXPECT_EQ(found, &second);
    EXPECT_EQ(list.Find(OdString("c"), found), -1);
    EXPECT_EQ(found, nullptr);
    OdString name;
    list.GetName(0, name);
    EXPECT_EQ(name, OdString("a"));
    // Position 5 is past the two entries. The name still holds "a" from the call above, so finding
    // it empty proves that GetName clears its out parameter.
    list.GetName(5, name);
    EXPECT_TRUE(name.IsEmpty());
    list.GetService(5, found);
    EXPECT_EQ(found, nullptr);
    // Taking out "a" moves "b" from position 1 to 0, so a position kept across a Remove no longer
    // fits. A position past the end is refused with -502.
    EXPECT_EQ(list.Remove(0), 0);
    EXPECT_EQ(list.Remove(3), -502);
    EXPECT_EQ(list.Find(OdString("b"), found), 0);
    // The services outlive the list: it never destroyed them.
    EXPECT_EQ(first.IsSessionOpen(), 1);
}

#ifdef ODCORE_TEST_MODULE_DIR

// An administration whose flag word the test sets.
class TestAdmin : public OdLocalAdmin {
public:
    TestAdmin(OdDataFileOwner* owner, OdBase* base) : OdLocalAdmin(owner, base) {}
    // Writes the inherited flag word directly, which lets a test put the administration into a
    // mode without opening a data file.
    void SetFlags(uint16_t value) { flags = value; }
};

class AdminServicesTest : public KernelTest {
protected:
    // The base class goes first, since the steps below use the test directory. The log paths are
    // in the environment before any test can load a library that writes to them.
    void SetUp() override {
        KernelTest::SetUp();
        Set("defaultModulePath", dir.c_str());
        initLog = Path("init.log");
        serviceLog = Path("service.log");
        setenv("ODCORE_TEST_INITLOG", initLog.c_str(), 1);
        setenv("ODCORE_TEST_SERVICELOG", serviceLog.c_str(), 1);
        base = std::make_unique<ServiceBase>(&transaction);
        admin = std::make_unique<TestAdmin>(&owner, base.get());
    }
    // Services are given back while the administration, its base and the transaction still exist.
    // The administration goes before the base it points to. The null check serves the test that
    // has already reset it.
    void TearDown() override {
        if (admin) admin->CloseIndexServices();
        admin.reset();
        base.reset();
        unsetenv("ODCORE_TEST_INITLOG");
        unsetenv("ODCORE_TEST_SERVICELOG");
        KernelTest::TearDown();
    }

    // Copies a built test library into the module path under the file name the loader looks for:
    // "odindex" becomes libodindex.so. Placing the same name twice in one test fails, as copy_file
    // does not overwrite. Without unget, the library cannot take its service object back.
    void Place(const char* libraryName, bool withUnget = true) {
        const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) /
                           (withUnget ? "libodcoretestindex.so" : "libodcoretestindexnounget.so");
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, dir / (std::string("lib") + libraryName + ".so"));
    }
    // A configured service whose module part the program allows.
    void Configure(const char* service, const char* modulePart) {
        // Both steps are needed: the setting maps the service name to a module part, and the allow
        // call admits that part. The library name is "od" plus the part, so Configure("second",
        // "second") goes with Place("odsecond").
        Set("loadModule", modulePart, {"services", "3rdParty", "indexes", service});
        ASSERT_EQ(OdAllowIndexServiceModule(OdString(modulePart)), 0);
    }

    // Gets "1,0" when a library is initialised and "0,0" when it is torn down, so the number of
    // lines tells how often it was loaded.
    std::string initLog;
    std::string serviceLog;
    // Records which services are added and removed. It is declared before the base and the
    // administration that refer to it, so it is destroyed after them.
    RecordingTransaction transaction;
    OdDataFileOwner owner;
    std::unique_ptr<ServiceBase> base;
    std::unique_ptr<TestAdmin> admin;
    const OdString ziv{"ZIV-Index-Service"};
};

TEST_F(AdminServicesTest, AskingTwiceLoadsTheLibraryOnceAndGivesTheSameService) {
    Place("odindex");
    OdIndexService* first = nullptr;
    OdIndexService* second = nullptr;
    ASSERT_EQ(admin->GetIndexService(ziv, first), 0);
    ASSERT_EQ(admin->GetIndexService(ziv, second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetBase(), base.get());
    EXPECT_EQ(Read(initLog), "1,0\n");
    EXPECT_EQ(admin->GetIndexServices().GetCount(), 1u);
    // The loaded module is registered with the kernel root under its library name, apart from the
    // administration's own list of services.
    EXPECT_NE(root->FindLoadableModule(OdString("odindex")), nullptr);
}

TEST_F(AdminServicesTest, NamesOffTheAllowListLoadNothing) {
    // Libraries exist under every name that could be guessed; none may be loaded.
    Place("odunknown");
    Place("odplugin");
    // This service is configured and its library is in place; just the allow call is missing. That
    // makes the refusal the work of the allow-list and not of an absent file.
    Set("loadModule", "plugin", {"services", "3rdParty", "indexes", "notAllowed"});
    Set("loadModule", "../plugin", {"services", "3rdParty", "indexes", "pathLike"});
    for (const char* name : {"unconfigured", "notAllowed", "pathLike"}) {
        SCOPED_TRACE(name);
        // A non-null dummy that is not dereferenced: the null check after the call can then pass
        // only if the call cleared the pointer.
        OdIndexService* service = reinterpret_cast<OdIndexService*>(0x1);
        EXPECT_EQ(admin->GetIndexService(OdString(name), service), -5109);
        EXPECT_EQ(service, nullptr);
        OdString library;
        EXPECT_EQ(OdLocalAdmin::OdIndexServiceLibraryName(OdString(name), library), -5109);
        EXPECT_TRUE(library.IsEmpty());
    }
    EXPECT_EQ(Read(initLog), "") << "no library was loaded";
    EXPECT_EQ(root->FindLoadableModule(OdString("odunknown")), nullptr);
    EXPECT_EQ(OdAllowIndexServiceModule(OdString("../plugin")), -2002);
    EXPECT_EQ(OdAllowIndexServiceModule(OdString("")), -2002);

    // Once the program allows the module part, the configured service loads.
    Configure("allowed", "plugin");
    OdIndexService* service = nullptr;
    EXPECT_EQ(admin->GetIndexService(OdString("allowed"), service), 0);
    EXPECT_NE(service, nullptr);
}

TEST_F(AdminServicesTest, DamagedLibraryIsNotLoaded) {
    // A configured, allowed service whose library file is damaged. (A name of the installation,
    // such as odindex, would fall back to the installed library beside odbasics.)
    Configure("damaged", "damaged");
    Write("liboddamaged.so", std::string(4096, '\x7f') + "not a library");
    OdIndexService* service = nullptr;
    EXPECT_EQ(admin->GetIndexService(OdString("damaged"), service), -5109);
    EXPECT_EQ(service, nullptr);
    // A failed load leaves no trace: neither a service in the list nor a module at the kernel
    // root.
    EXPECT_EQ(admin->GetIndexServices().GetCount(), 0u);
    EXPECT_EQ(root->FindLoadableModule(OdString("oddamaged")), nullptr);
}

TEST_F(AdminServicesTest, TwoDatabasesLoadingAtOnceShareOneLibrary) {
    Place("odindex");
    RecordingTransaction otherTransaction;
    ServiceBase otherBase(&otherTransaction);
    OdDataFileOwner otherOwner;
    TestAdmin other(&otherOwner, &otherBase);
    OdIndexService* first = nullptr;
    OdIndexService* second = nullptr;
    int firstResult = -1, secondResult = -1;
    // Each thread works on its own administration and writes its own variables. These are read
    // after both joins, so the test needs no lock.
    std::thread a([&] { firstResult = admin->GetIndexService(ziv, first); });
    std::thread b([&] { secondResult = other.GetIndexService(ziv, second); });
    a.join();
    b.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(secondResult, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "one service object per database";
    EXPECT_EQ(second->GetBase(), &otherBase);
    EXPECT_EQ(Read(initLog), "1,0\n") << "one library load for both";
    // The second administration is local to this test, so TearDown does not reach it and its
    // service has to be given back here.
    EXPECT_EQ(other.CloseIndexServices(), 0);
}

TEST_F(AdminServicesTest, LibraryNamesOfTheKnownServices) {
    struct Case {
        const char* service;
        const char* library;
    };
    // The names resolve without any configuration or allow call, and no library file has to exist.
    for (const Case& c : {Case{"ZIV-Index-Service", "odindex"}, Case{"verity", "odv"},
                          Case{"stub", "stub"}}) {
        SCOPED_TRACE(c.service);
        OdString library;
        EXPECT_EQ(OdLocalAdmin::OdIndexServiceLibraryName(OdString(c.service), library), 0);
        EXPECT_EQ(library, OdString(c.library));
    }
}

TEST_F(AdminServicesTest, MissingLibraryGivesMinus5109AndStubNeedsNone) {
    // (The B+-tree service's library is installed beside odbasics, so only verity can be missing.)
    OdIndexService* service = nullptr;
    EXPECT_EQ(admin->GetIndexService(OdString("verity"), service), -5109);
    EXPECT_EQ(admin->GetIndexService(OdString("stub"), service), 0);
    // The cast shows that the built-in stub class was created, with no library placed for it.
    EXPECT_NE(dynamic_cast<OdStubIndexService*>(service), nullptr);
}

TEST_F(AdminServicesTest, SessionOpensOnceAndJoinsTheCurrentTransaction) {
    Place("odindex");
    OdIndexService* service = nullptr;
    EXPECT_EQ(admin->IsIndexSessionOpen(ziv), 0);
    ASSERT_EQ(admin->OpenIndexSession(ziv, service, 1), 0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(admin->IsIndexSessionOpen(ziv), 1);
    // Opening again succeeds but neither logs a second "open runs" nor registers the service with
    // the transaction a second time.
    EXPECT_EQ(admin->OpenIndexSession(ziv, service, 1), 0);
    EXPECT_EQ(Read(serviceLog), "open runs\n") << "one session";
    EXPECT_EQ(transaction.added, std::vector<OdTransactionalService*>{service});

    // A name with no loaded service gives -5111 and leaves the open session alone.
    EXPECT_EQ(admin->CloseIndexSession(OdString("other")), -5111);
    EXPECT_EQ(admin->CloseIndexSession(ziv), 0);
    EXPECT_EQ(admin->IsIndexSessionOpen(ziv), 0);
    EXPECT_EQ(transaction.removed, std::vector<OdTransactionalService*>{service});
}

TEST_F(AdminServicesTest, IndexesInTheDataFileNeedAnOpenDataFile) {
    Place("odindex");
    // The flag is set by hand while no data file is open. The open must fail with -2099 before the
    // service is registered with the transaction.
    admin->SetFlags(OdADMIN_SINGLE_FILE);
    OdIndexService* service = nullptr;
    EXPECT_EQ(admin->OpenIndexSession(ziv, service, 0), -2099);
    EXPECT_EQ(admin->IsIndexSessionOpen(ziv), 0);
    EXPECT_TRUE(transaction.added.empty());
}

TEST_F(AdminServicesTest, CollectsReachOpenCollectingSessionsAndNewcomers) {
    Place("odindex");
    OdIndexService* service = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(ziv, service, 0), 0);
    EXPECT_EQ(admin->EndSessionCollect(), -2997) << "no collect runs";
    EXPECT_EQ(admin->BeginSessionCollect(), 0);
    // A collect cannot be nested: a second begin gives -2997, the same code as an end or cancel
    // with no collect running.
    EXPECT_EQ(admin->BeginSessionCollect(), -2997);
    // A service loaded during the collect joins it at once.
    OdIndexService* stub = nullptr;
    ASSERT_EQ(admin->GetIndexService(OdString("stub"), stub), 0);
    EXPECT_EQ(admin->EndSessionCollect(), 0);
    EXPECT_EQ(admin->CancelSessionCollect(), -2997);
    ASSERT_EQ(admin->BeginSessionCollect(), 0);
    EXPECT_EQ(admin->CancelSessionCollect(), 0);
    // Four accepted calls give four collect lines after the open. The three refused calls leave
    // none, so they did not reach the service.
    EXPECT_EQ(Read(serviceLog),
              "open runs\nbegin collect\nend collect\nbegin collect\ncancel collect\n");
}

TEST_F(AdminServicesTest, WithCollectIndexOffCollectsCallNoService) {
    // collectIndex is read once per process: the case runs in a fresh process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Place("odindex");
    // The results are or-ed together, so one non-zero code is enough to fail the child. With
    // collects off, even the second begin returns 0 instead of -2997, and the log holds just the
    // open line. _Exit ends the child without running TearDown there.
    EXPECT_EXIT(
        {
            Set("collectIndex", "0");
            OdIndexService* service = nullptr;
            int rc = admin->OpenIndexSession(ziv, service, 0);
            rc |= admin->BeginSessionCollect();
            rc |= admin->BeginSessionCollect();
            rc |= admin->EndSessionCollect();
            rc |= admin->CancelSessionCollect();
            std::_Exit(rc == 0 && Read(serviceLog) == "open runs\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AdminServicesTest, SessionTransactionsReachServicesThatKeepTransactions) {
    Place("odindex");
    OdIndexService* service = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(ziv, service, 0), 0);
    OdIndexService* stub = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(OdString("stub"), stub, 0), 0);
    EXPECT_EQ(admin->BeginSessionTransaction(&transaction.resource), 0);
    EXPECT_EQ(admin->CommitSessionTransaction(&transaction.resource), 0);
    EXPECT_EQ(admin->AbortSessionTransaction(&transaction.resource), 0);
    // The stub keeps no transactions and is not asked; the library's service is.
    EXPECT_EQ(Read(serviceLog), "open runs\nbegin\ncommit\nabort\n");
}

TEST_F(AdminServicesTest, CloseGivesEveryServiceBackAndReportsTheFirstError) {
    // The first service's library cannot take its object back; the second one can.
    Place("odindex", false);
    Place("odsecond");
    Configure("second", "second");
    OdIndexService* first = nullptr;
    OdIndexService* second = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(ziv, first, 0), 0);
    ASSERT_EQ(admin->OpenIndexSession(OdString("second"), second, 0), 0);
    // The first service fails to go back with -5110, yet the second is still closed. The error is
    // kept and returned at the end.
    EXPECT_EQ(admin->CloseIndexServices(), -5110);
    EXPECT_EQ(Read(serviceLog), "open runs\nopen runs\nclose\ngone\nclose\ngone\n");
    EXPECT_EQ(transaction.removed, (std::vector<OdTransactionalService*>{first, second}));
    // The entry whose return failed leaves the list too, which is why closing again finds nothing
    // and returns 0.
    EXPECT_EQ(admin->GetIndexServices().GetCount(), 0u);
    EXPECT_EQ(admin->CloseIndexServices(), 0) << "nothing left";
}

TEST_F(AdminServicesTest, CloseCountsAServiceTheResourceDoesNotKnowAsDeregistered) {
    Place("odindex");
    OdIndexService* service = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(ziv, service, 0), 0);
    // Makes the transaction answer a removal with -502. The close must carry on to "close" and
    // "gone" and return 0, not report that code.
    transaction.removeResult = -502;
    EXPECT_EQ(admin->CloseIndexServices(), 0);
    EXPECT_EQ(Read(serviceLog), "open runs\nclose\ngone\n");
}

TEST_F(AdminServicesTest, SingleFileSessionsWorkInTheDataFileAndCloseGoesWithTheDatabase) {
    Place("odindex");
    owner.logicalName = OdString("runs");
    owner.physicalName = OdString(Path("single.dat").c_str());
    ASSERT_EQ(admin->OpenDataFile(1, OdBaseLocation::ExpectedFile), 0);
    ASSERT_EQ(admin->GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
    ASSERT_EQ(admin->Init(), 0);
    // Here the flag is not set by hand: it is present after the data file was opened, the
    // dictionary entered in the root block and Init run, in that order.
    ASSERT_NE(admin->GetFlags() & OdADMIN_SINGLE_FILE, 0);
    OdIndexService* service = nullptr;
    ASSERT_EQ(admin->OpenIndexSession(ziv, service, 1), 0);
    EXPECT_EQ(admin->FlushIndexServices(), 0);
    // Closing the database also closes its index services, without a separate CloseIndexServices
    // call. The log shows the flush before the close.
    EXPECT_EQ(admin->Close(), 0);
    EXPECT_EQ(admin->GetIndexServices().GetCount(), 0u);
    EXPECT_EQ(Read(serviceLog), "open runs in the data file\nflush\nclose\ngone\n");
}

TEST_F(AdminServicesTest, TheLibraryIsTornDownWithTheKernel) {
    Place("odindex");
    OdIndexService* service = nullptr;
    ASSERT_EQ(admin->GetIndexService(ziv, service), 0);
    ASSERT_EQ(admin->CloseIndexServices(), 0);
    EXPECT_EQ(Read(initLog), "1,0\n") << "the module stays with the kernel root";
    // Both objects must go before the kernel they were made under is shut down.
    admin.reset();
    base.reset();
    // Repeats until the count of open initialisations reaches zero, because the library's "0,0"
    // line is expected only after the last one.
    while (DeinitODAX() > 0) {
    }
    EXPECT_EQ(Read(initLog), "1,0\n0,0\n");
    // Starts the kernel again so that the fixture's TearDown finds one running.
    StartKernel(OdHANDLE_TRANSACTIONS);
}

#endif

}  // namespace
