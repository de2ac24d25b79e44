// The registry of open databases: shared handles by link count, lookups, free entries, the
// non-owning reference, the current transaction and the mapping of logical names.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmemorydict.h>
#include <odcore/odrootblock.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odregistry.h>

#include <odbasics/odstream.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "kerneltest.h"

namespace {

// A handle that has opened its database as far as the registry sees it: names set, state 2,
// listed with the kernel root.
class OpenedHandle : public OdBase {
public:
    int OpenAs(const char* logical, const char* physical) {
        logicalName = OdString(logical);
        physicalName = OdString(physical);
        dbName = OdString(physical);
        state = OdOPENED;
        return (*ODAX())->ListBase(this);
    }
};

class RegistryTest : public KernelTest {
protected:
    // A connected local handle opened under that name; the registry owns it from here on.
    OpenedHandle* Open(const char* server, const char* logical, const char* physical) {
        auto* handle = new OpenedHandle();
        EXPECT_EQ(handle->Connect(OdString(server)), 0);
        EXPECT_EQ(handle->OpenAs(logical, physical), 0);
        return handle;
    }

    std::string Dump() {
        std::ostringstream text;
        OdOutStreamImpl out(text);
        root->ShowLinkCounts(out);
        return text.str();
    }
};

TEST_F(RegistryTest, SharedHandlesAreCountedAndClosedByTheLastUser) {
    OpenedHandle* opened = Open("", "run", "/data/run.odb");
    OdBase* first = nullptr;
    OdBase* second = nullptr;
    EXPECT_EQ(root->GetBase(OdString(""), OdString("run"), first, 1, nullptr), 2);
    EXPECT_EQ(first, opened);
    // An empty server name and "LOCAL" find the same database.
    EXPECT_EQ(root->GetBase(OdString("LOCAL"), OdString("run"), second, 1, nullptr), 3);
    EXPECT_EQ(second, opened);
    EXPECT_EQ(root->UngetBase(second), 2);
    EXPECT_EQ(root->UngetBase(first), 1);

    OdBase* found = nullptr;
    EXPECT_EQ(root->IsOpen(OdString("run"), &found), 1);
    EXPECT_EQ(found, opened);
    EXPECT_EQ(root->IsOpen(OdString(""), OdString("run"), &found), 1);
    EXPECT_EQ(root->IsOpen(OdString("run"), OdKIND_DICTIONARY, &found), 0);

    // The last user's Unget closes, unlists (entry marked free) and destroys the handle.
    EXPECT_EQ(root->UngetBase(opened), 0);
    EXPECT_EQ(root->IsOpen(OdString("run"), &found), 0);
    EXPECT_EQ(root->UngetBase(nullptr), 0);
    EXPECT_EQ(Dump(), "*** Linkcounts for bases: ****************\nOdDELETED:      NULL \n");
}

TEST_F(RegistryTest, MappedLogicalNamesFindTheDatabaseByItsFileName) {
    Set("defaultDatabasePath", dir.c_str());
    Set("name", "runs/run.odb", {"databases", "alias"});
    const std::string physical = (dir / "runs/run.odb").string();
    OpenedHandle* opened = Open("", "run", physical.c_str());
    OdBase* handle = nullptr;
    EXPECT_EQ(root->GetBase(OdString(""), OdString("alias"), handle, 1, nullptr), 2);
    EXPECT_EQ(handle, opened);
    EXPECT_EQ(root->UngetBase(handle), 1);
}

TEST_F(RegistryTest, ANewHandleThatCannotOpenIsLeftToTheCaller) {
    OdBase* handle = nullptr;
    const int rc = root->GetBase(OdString(""), OdString("absent"), handle, 1, nullptr);
    EXPECT_LT(rc, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetState(), OdINITIALIZED);
    delete handle;

    // A server that cannot be reached reports the connect error: the client module is found
    // beside odbasics and cannot resolve the host (-2512).
    Set("defaultModulePath", dir.c_str());
    handle = nullptr;
    EXPECT_EQ(root->GetBase(OdString("ODAX@nohost"), OdString("run"), handle, 1, nullptr), -2512);
    delete handle;
}

TEST_F(RegistryTest, ListingAndReleasing) {
    OpenedHandle* opened = Open("", "one", "/data/one.odb");
    EXPECT_EQ(root->ListBase(opened), -2052);
    OdBaseHandle reference;
    reference = opened;
    EXPECT_EQ(reference.GetBase(), opened);

    OdBase connected;
    ASSERT_EQ(connected.Connect(OdString("")), 0);
    OdBaseHandle none;
    none = &connected;
    EXPECT_EQ(none.GetBase(), nullptr);
    EXPECT_EQ(root->ReleaseBase(&connected), -502);
    EXPECT_EQ(root->ReleaseBase(nullptr), -502);

    EXPECT_EQ(Dump(), "*** Linkcounts for bases: ****************\n"
                      "OdOPENED:       srv=  log= one phs= /data/one.odb linkCount=1 \n");
    // Closing marks the entry free: the reference reads null, the handle stays the caller's.
    EXPECT_EQ(opened->Close(), 0);
    EXPECT_EQ(opened->GetState(), OdCONNECTED);
    EXPECT_EQ(reference.GetBase(), nullptr);
    EXPECT_EQ(opened->Close(), -2008);
    delete opened;
}

TEST_F(RegistryTest, DisconnectClosesAnOpenHandleAndTheKernelEndClosesTheRest) {
    OpenedHandle* a = Open("", "a", "/data/a.odb");
    Open("", "b", "/data/b.odb");
    EXPECT_EQ(a->DisConnect(), 0);
    EXPECT_EQ(a->GetState(), OdINITIALIZED);
    EXPECT_EQ(a->DisConnect(), -2010);
    delete a;
    OdBase* found = nullptr;
    EXPECT_EQ(root->IsOpen(OdString("b"), &found), 1);
    // The last DeinitODAX disconnects and destroys b (the leak check sees the rest).
    EXPECT_EQ(DeinitODAX(), 0);
}

TEST_F(RegistryTest, CurrentTransactionIsNotKeptUnderHandleTransactions) {
    auto* marker = reinterpret_cast<const OdTransaction*>(this);
    EXPECT_EQ(root->SetCurrentTransaction(marker), nullptr);
    EXPECT_EQ(root->CurrentTransaction(), nullptr);
}

TEST_F(RegistryTest, CurrentTransactionIsPerThreadUnderThreadTransactions) {
    ASSERT_EQ(DeinitODAX(), 0);
    StartKernel(OdTHREAD_TRANSACTIONS);
    auto* marker = reinterpret_cast<const OdTransaction*>(this);
    EXPECT_EQ(root->SetCurrentTransaction(marker), nullptr);
    EXPECT_EQ(root->CurrentTransaction(), marker);
    // The registry's operations run outside the caller's transaction and restore it.
    OdBase* handle = nullptr;
    root->GetBase(OdString(""), OdString("absent"), handle, 1, nullptr);
    delete handle;
    EXPECT_EQ(root->CurrentTransaction(), marker);
    EXPECT_EQ(root->SetCurrentTransaction(nullptr), marker);
}

class NameMappingTest : public KernelTest {
protected:
    int Map(const char* logical, int mode, int kind = OdKIND_BASE) {
        OdString second;
        physical = OdString("unchanged");
        const int rc = _OdBaseMapLogicalToPhysical(OdString(logical), physical, second, mode, kind);
        EXPECT_EQ(OdNameText(physical), OdNameText(second));
        return rc;
    }
    static std::string OdNameText(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }
    std::string Physical() const { return OdNameText(physical); }
    OdString physical;
};

TEST_F(NameMappingTest, NamesMapThroughTheirOwnEntryBelowTheDatabaseDirectory) {
    Set("defaultDatabasePath", "/srv/odax");
    Set("name", "runs/a.odb", {"databases", "a"});
    Set("name", "dict/a.dic", {"schemata", "a"});
    struct Case {
        const char* logical;
        int mode;
        int kind;
        const char* physical;
    };
    const Case cases[] = {
        {"a", OdCM_LOCAL, OdKIND_BASE, "/srv/odax/runs/a.odb"},
        {"a", OdCM_LOCAL, OdKIND_DICTIONARY, "/srv/odax/dict/a.dic"},
        {"b", OdCM_LOCAL, OdKIND_BASE, "/srv/odax/b"},
        {"/home/me/b.odb", OdCM_LOCAL, OdKIND_BASE, "/home/me/b.odb"},  // the program's own path
        {"a", OdCM_CLIENT, OdKIND_BASE, "/srv/odax/runs/a.odb"},
        {"sub/c", OdCM_SERVER, OdKIND_BASE, "/srv/odax/sub/c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Map(c.logical, c.mode, c.kind), 0) << c.logical;
        EXPECT_EQ(Physical(), c.physical) << c.logical;
    }
}

TEST_F(NameMappingTest, NamesFromAMappingOrAPeerStayInside) {
    Set("defaultDatabasePath", "/srv/odax");
    Set("name", "/etc/passwd", {"databases", "abs"});
    Set("name", "../outside", {"databases", "up"});
    Set("name", "runs\\..\\..\\x", {"databases", "back"});
    Set("name", "C:\\data\\x.odb", {"databases", "drive"});
    for (const char* logical : {"abs", "up", "back", "drive"}) {
        EXPECT_EQ(Map(logical, OdCM_LOCAL), -2002) << logical;
        EXPECT_EQ(Physical(), "") << logical;
    }
    for (const char* received : {"/etc/passwd", "../x", "a/../../x", "\\x"}) {
        EXPECT_EQ(Map(received, OdCM_SERVER), -2002) << received;
    }
}

TEST_F(NameMappingTest, ClientMappingCanBeSwitchedOff) {
    Set("defaultDatabasePath", "/srv/odax");
    Set("name", "/elsewhere", {"databases", "a"});
    Set("enableClientMapping", "0", {"databases", "a"});
    EXPECT_EQ(Map("a", OdCM_CLIENT), 0);
    EXPECT_EQ(Physical(), "a");
}

TEST_F(NameMappingTest, MapNameReadsOnlyTheDatabaseEntry) {
    Set("secret", "value");
    Set("name", "runs/a.odb", {"databases", "a"});
    Set("name", "../../etc", {"databases", "evil"});
    OdString out("default");
    EXPECT_EQ(root->MapName(OdString(""), OdString("secret"), out), 0);
    EXPECT_STREQ(out.StrGet(), "default");
    EXPECT_EQ(root->MapName(OdString("LOCAL"), OdString("a"), out), 0);
    EXPECT_STREQ(out.StrGet(), "runs/a.odb");
    EXPECT_EQ(root->MapName(OdString(""), OdString("evil"), out), -2002);
    EXPECT_STREQ(out.StrGet(), "runs/a.odb");
    Set("defaultModulePath", dir.c_str());
    // A server name goes to the client module, which cannot resolve the host (-2512).
    EXPECT_EQ(root->MapName(OdString("ODAX@nohost"), OdString("a"), out), -2512);
}

// An extractor that only has a name.
class NamedExtractor : public OdIndexKeyExtractor {
public:
    explicit NamedExtractor(const char* name) : name(name) {}
    const OdString& GetName() const override { return name; }
    int CreateKeyStream(OdIndexDataStream*& stream) override {
        stream = nullptr;
        return 0;
    }
    bool CanFillFromBuffer() const override { return false; }
    bool CanFillFromObject() const override { return true; }

private:
    OdString name;
};

TEST_F(RegistryTest, IndexExtractorsAreRegisteredOncePerName) {
    NamedExtractor words("words"), phonetic("phonetic"), otherWords("words");
    EXPECT_EQ(root->GetIndexExtractor(OdString("words")), nullptr);
    ASSERT_EQ(root->AppendIndexExtractor(words), 0);
    ASSERT_EQ(root->AppendIndexExtractor(phonetic), 0);
    EXPECT_EQ(root->AppendIndexExtractor(otherWords), -2052);  // the name is taken
    EXPECT_EQ(root->GetIndexExtractor(OdString("words")), &words);
    EXPECT_EQ(root->GetIndexExtractor(OdString("phonetic")), &phonetic);
    EXPECT_EQ(root->GetIndexExtractor(OdString("Words")), nullptr);  // names compare exactly

    // Removing one that is not registered changes nothing.
    EXPECT_EQ(root->RemoveIndexExtractor(otherWords), -2005);
    EXPECT_EQ(root->GetIndexExtractor(OdString("words")), &words);
    ASSERT_EQ(root->RemoveIndexExtractor(words), 0);
    EXPECT_EQ(root->GetIndexExtractor(OdString("words")), nullptr);
    EXPECT_EQ(root->RemoveIndexExtractor(words), -2005);
    // The name is free again.
    ASSERT_EQ(root->AppendIndexExtractor(otherWords), 0);
    EXPECT_EQ(root->GetIndexExtractor(OdString("words")), &otherWords);
    EXPECT_EQ(root->RemoveIndexExtractor(otherWords), 0);
    EXPECT_EQ(root->RemoveIndexExtractor(phonetic), 0);

}

}  // namespace

namespace {

// A dictionary that is not bound to the application's class factories.
class GenericDictionary : public OdClassDict {
public:
    unsigned short UsesFactory() const override { return 0; }
};

// Databases created on disk beside dictionaries built in memory (the kernel's end destroys the
// listed dictionaries).
class RegistryOpenTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        schema = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*schema, nullptr, nullptr, OdString("schema")), 0);
    }
    OdClassDict* schema = nullptr;
};

TEST_F(RegistryOpenTest, OpenDatabasesAreFoundByTheTimeTheyWereCreated) {
    OdBase a, b;
    ASSERT_EQ(a.Connect(OdString("")), 0);
    ASSERT_EQ(b.Connect(OdString("")), 0);
    ASSERT_EQ(a.Create(OdString("a"), 0, 0, nullptr), 0);
    ASSERT_EQ(b.Create(OdString("b"), 0, 0, nullptr), 0);
    // Both may well be made within one second: b gets a creation time of its own.
    auto* local = dynamic_cast<OdLocalAdmin*>(b.GetAdmin());
    ASSERT_NE(local, nullptr);
    local->GetRootBlock()->creationTime = OdDateTime(OdDate(2001, 2, 3), OdTime(4, 5, 6));
    OdDateTime createdA, createdB;
    ASSERT_EQ(a.GetCreationTime(createdA), 0);
    ASSERT_EQ(b.GetCreationTime(createdB), 0);
    ASSERT_FALSE(createdA == createdB);

    OdBase* found = nullptr;
    EXPECT_EQ(root->IsOpen(createdB, &found), 1);
    EXPECT_EQ(found, &b);
    EXPECT_EQ(root->IsOpen(createdA, &found), 1);
    EXPECT_EQ(found, &a);
    EXPECT_EQ(root->IsOpen(OdDateTime(OdDate(1999, 1, 1), OdTime(0, 0, 0)), nullptr), 0);
    ASSERT_EQ(b.Close(), 0);
    EXPECT_EQ(root->IsOpen(createdB, nullptr), 0);
    OdDateTime none;
    EXPECT_EQ(b.GetCreationTime(none), OdERR_NOT_OPENED);
    ASSERT_EQ(a.Close(), 0);
}

TEST_F(RegistryOpenTest, DictionariesAreSharedAndCountedLikeDatabases) {
    OdClassDict* found = nullptr;
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("schema"), 1, found), 2);
    EXPECT_EQ(found, schema);
    // The first form asks for factories only while a factory association is in use.
    OdClassDict* again = nullptr;
    EXPECT_EQ(root->GetDictionary(OdString("LOCAL"), OdString("schema"), again), 3);
    EXPECT_EQ(again, schema);
    EXPECT_EQ(root->UngetDictionary(again), 2);
    // A dictionary handle given back as a database goes through the dictionary's count.
    EXPECT_EQ(root->UngetBase(found), 1);
    EXPECT_EQ(root->IsOpen(OdString("schema"), OdKIND_DICTIONARY, nullptr), 1);

    // A plain database of that name is no dictionary: its dictionary files are not found, and
    // the handle that did not open is left to the caller, disconnected.
    OdBase plain;
    ASSERT_EQ(plain.Connect(OdString("")), 0);
    ASSERT_EQ(plain.Create(OdString("runs"), 0, 0, nullptr), 0);
    found = schema;
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("runs"), 0, found), OdERR_DB_NOT_FOUND);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, schema);
    EXPECT_NE(found->GetState(), OdOPENED);
    EXPECT_EQ(root->IsOpen(OdString("runs"), OdKIND_DICTIONARY, nullptr), 0);
    delete found;
    ASSERT_EQ(plain.Close(), 0);

    // The last user's give-back closes and destroys it.
    auto* generic = new GenericDictionary();
    ASSERT_EQ(OdBuildMemoryDictionary(*generic, nullptr, nullptr, OdString("generic")), 0);
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("generic"), 1, found),
              OdERR_DICT_WITHOUT_FACTORIES);
    EXPECT_EQ(found, generic);
    EXPECT_EQ(generic->GetLinkCount(), 2);  // raised all the same
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("generic"), 0, found), 3);
    EXPECT_EQ(root->UngetDictionary(generic), 2);
    EXPECT_EQ(root->UngetDictionary(generic), 1);
    EXPECT_EQ(root->UngetDictionary(generic), 0);
    EXPECT_EQ(root->IsOpen(OdString("generic"), OdKIND_DICTIONARY, nullptr), 0);
    EXPECT_EQ(root->UngetDictionary(nullptr), 0);
}

}  // namespace
