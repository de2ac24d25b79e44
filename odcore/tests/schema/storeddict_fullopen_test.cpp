// The dictionary a full open leaves behind, against the one the modify phases built and the one a
// deferred open loads class by class: every version of every class with its object identity,
// members, base relations, layout, indexes and derived classes. The fixture has many classes
// in three versions, a chain of derived classes and indexes, so that the full open's loads run
// in the order of the description extent with objects of all three phases between them.
#include <odcore/odbase.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odptr2surr.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

constexpr int kClasses = 70;  // past the class list's name index (64 classes)
constexpr int kVersions = 3;
constexpr uint16_t kFirstApplicationClass = 100;

std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// The 4-byte number member of a generic object, null when it has none of that name.
int32_t* LongMember(OdObject* object, const char* name) {
    OdMemberAccessor accessor(object, OdString(name));
    void* address = nullptr;
    if (accessor._Get(&address, static_cast<char>(OdT_LONG)) != 0 || !address) return nullptr;
    return static_cast<int32_t*>(address);
}

// A reference as a line: identity and class version.
std::string RefText(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    const OdClassId& cls = ref.GetClassId();
    return std::to_string(id.GetHigh()) + "/" + std::to_string(id.GetLow()) + " class " +
           std::to_string(cls.GetClass()) + "." + std::to_string(cls.GetVersion());
}

// The object's identity, and whether the object manager's map finds this very object under it
// (later loads, look-ups and the close rely on that).
std::string Ids(OdObject* object) {
    std::ostringstream out;
    out << object->GetObjId().GetHigh() << "/" << object->GetObjId().GetLow();
    OdMgr* manager = object->GetBase() ? object->GetBase()->GetMgr() : nullptr;
    OdObject* found = nullptr;
    if (manager && manager->IsInMemory(object->GetObjId(), found, nullptr) && found == object)
        out << " mapped";
    else
        out << " not mapped";
    return out.str();
}

// The object manager's map of the dictionary in id order, each id once.
std::vector<std::string> MapFaults(OdClassDict* dict) {
    std::vector<std::string> faults;
    OdPtr2Surr* map = dict->GetMgr() ? dict->GetMgr()->Surrs() : nullptr;
    if (!map) return {"no map"};
    for (uint32_t i = 1; i < map->GetCount(); ++i) {
        const OdObjId& before = map->At(i - 1)->id;
        const OdObjId& after = map->At(i)->id;
        if (before.GetHigh() > after.GetHigh() ||
            (before.GetHigh() == after.GetHigh() && before.GetLow() >= after.GetLow()))
            faults.push_back("out of order at " + std::to_string(i));
    }
    return faults;
}

// Class i of version v: "Class<i>" with v + 2 numbers; every fifth class derives from the class
// before it (so chains of bases across the list), every third holds an index on "height".
class Shapes {
public:
    OdMetaType* Make(OdClassDict* dict, int i, int version) {
        const std::string base = i % 5 == 4 ? "Class" + std::to_string(i - 1) : "OdObject";
        OdInheritFactory inherit{1, OdString(base.c_str())};
        OdInheritFactory* bases[1] = {&inherit};
        OdIndexFactory byHeight{OdString(("byHeight" + std::to_string(i)).c_str()),
                                OdString(("Class" + std::to_string(i)).c_str()), 1, heightKeys};
        OdIndexFactory* indexes[1] = {&byHeight};
        std::vector<std::unique_ptr<OdMemberFactory>> members;
        std::vector<std::string> names{"height", "length"};
        for (int v = 1; v <= version; ++v) names.push_back("extra" + std::to_string(v));
        std::vector<OdMemberFactory*> list;
        for (const std::string& name : names) {
            members.push_back(std::make_unique<OdMemberFactory>(
                1, 0, 0, static_cast<char>(TypeOf(name)), OdString(name.c_str()), 0));
            list.push_back(members.back().get());
        }
        OdClassFactory factory(OdClassId(0, 0), OdFACTORY_PERS_CLASS, 1,
                               OdString(("Class" + std::to_string(i)).c_str()), 0, 1, bases,
                               static_cast<unsigned short>(list.size()), list.data(),
                               i % 3 == 0 ? 1 : 0, indexes);
        return factory.Make(dict);
    }

private:
    static int TypeOf(const std::string& name) { return name == "length" ? OdT_DOUBLE : OdT_LONG; }
    const OdString heightPath[1] = {OdString("height")};
    OdIndexMemberFactory heightKey{1, heightPath, 0};
    OdIndexMemberFactory* heightKeys[1] = {&heightKey};
};

// One line per element of a description's set, in its order: "  <what> " and what line writes,
// or "  <what> missing" for a position that answers no element.
template <class Element, class Get, class Line>
void DescribeEach(uint32_t count, const char* what, Get get, Line line,
                  std::vector<std::string>& lines) {
    for (long at = 0; at < static_cast<long>(count); ++at) {
        Element* element = nullptr;
        std::ostringstream out;
        out << "  " << what << " ";
        if (get(element, at) != 0 || !element)
            out << "missing";
        else
            line(element, out);
        lines.push_back(out.str());
    }
}

// One line per fact of the description: identity, kind and state, then members, bases,
// layout entries, indexes and derived classes in their orders.
void Describe(OdMetaType* desc, std::vector<std::string>& lines) {
    std::ostringstream head;
    head << "desc " << desc->descid.GetClass() << "." << desc->descid.GetVersion() << " "
         << Text(desc->typeName) << " id " << Ids(desc) << " link " << desc->linkState
         << " mem " << desc->memSize << " persistent " << desc->IsPersistent();
    lines.push_back(head.str());
    OdMetaClass* cls = desc->AsMetaClass();
    if (!cls) return;
    std::ostringstream attrs;
    attrs << "  class type " << cls->classtype << " attr " << cls->classattr << " fixed "
          << cls->fixedDiskSize << " var " << cls->numVarMembers << " params "
          << cls->numMemberParams;
    lines.push_back(attrs.str());
    DescribeEach<OdMember>(
        cls->GetNumMember(), "member",
        [&](OdMember*& m, long at) { return cls->GetMember(m, at, OdSTART); },
        [](OdMember* m, std::ostringstream& out) {
            out << Text(m->membername) << " id " << Ids(m) << " link " << Text(m->linkname)
                << " acc " << m->accmeth << " kind " << m->sizekind << " disk " << m->disksize
                << " mem " << m->memsize << " state " << m->linkState << " items "
                << m->NumArrItems;
            if (OdTypeMember* value = m->AsTypeMember()) out << " type " << int{value->typeId};
        },
        lines);
    DescribeEach<OdInherit>(
        cls->GetNumInherit(), "base",
        [&](OdInherit*& b, long at) { return cls->GetInherit(b, at, OdSTART); },
        [](OdInherit* b, std::ostringstream& out) {
            out << Text(b->classname) << " id " << Ids(b) << " attr " << b->attr << " linked "
                << (b->linkedType ? b->linkedType->descid.GetClass() : -1) << "."
                << (b->linkedType ? b->linkedType->descid.GetVersion() : -1);
        },
        lines);
    DescribeEach<OdMemberParam>(
        cls->memberParams.GetNum(), "layout",
        [&](OdMemberParam*& p, long at) { return cls->GetMemberParam(p, at, OdSTART); },
        [](OdMemberParam* p, std::ostringstream& out) {
            out << (p->member ? Text(p->member->membername) : "-") << " at " << p->memoffset
                << " part " << p->bufpos;
        },
        lines);
    if (OdMetaPersClass* pers = desc->AsMetaPersClass()) {
        DescribeEach<OdIndexDesc>(
            pers->GetNumIdxDescs(), "index",
            [&](OdIndexDesc*& x, long at) { return pers->GetIdxDesc(x, at, OdSTART); },
            [](OdIndexDesc* x, std::ostringstream& out) {
                out << Text(x->indexname) << " id " << Ids(x) << " defined "
                    << (x->desc ? "yes" : "no");
            },
            lines);
    }
    for (OdMetaTypeHandle* derived : cls->GetDerived())
        lines.push_back("  derived " + std::to_string(derived->descid.GetClass()) + "." +
                        std::to_string(derived->descid.GetVersion()));
}

// Every version of every entry of the dictionary's application list from class number first on,
// newest first, each loaded through its handle.
std::vector<std::string> Snapshot(OdClassDict* dict, uint16_t first = 0) {
    std::vector<std::string> lines;
    const OdMetaClasses& list = dict->GetAppClasses();
    for (long e = 0; e < static_cast<long>(list.GetNumEntries()); ++e) {
        OdMetaClEntry* entry = nullptr;
        if (list.GetEntry(e, entry) != 0 || !entry) {
            lines.push_back("entry missing");
            continue;
        }
        if (entry->classNumber < first) continue;
        lines.push_back("entry " + std::to_string(entry->classNumber) + " " + Text(entry->name) +
                        " versions " + std::to_string(entry->numVersions) + " current " +
                        (entry->current ? std::to_string(entry->current->descid.GetVersion())
                                        : "-"));
        for (OdMetaTypeHandle* handle = entry->newest; handle; handle = handle->olderVersion) {
            int error = 0;
            OdMetaType* desc = handle->GetClassPtr(error, 3);
            if (!desc || error != 0) {
                lines.push_back("  version " + std::to_string(handle->descid.GetVersion()) +
                                " does not load: " + std::to_string(error));
                continue;
            }
            Describe(desc, lines);
        }
    }
    return lines;
}

class StoredFullOpenTest : public StoredDictTest {
protected:
    // The fixture's dictionary, built in three modify phases; the snapshot of its application
    // classes as built (the kernel's classes are made anew by every open, and the root class
    // made by the open has no memory size where the one made by the creation has 64).
    std::vector<std::string> Build() {
        OdClassDict* dict = CreateDict("wide");
        for (int v = 0; v < kVersions; ++v) {
            EXPECT_EQ(dict->BeginModify(), 0);
            for (int i = 0; i < kClasses; ++i) {
                unsigned short changes = 0;
                EXPECT_EQ(dict->AddDesc(shapes.Make(dict, i, v), changes, 0, nullptr),
                          v == 0 ? 0 : 2020)
                    << "class " << i << " version " << v;
            }
            EXPECT_EQ(dict->EndModify(), 0);
        }
        std::vector<std::string> built = Snapshot(dict, kFirstApplicationClass);
        EXPECT_EQ(dict->Close(), 0);
        return built;
    }
    // The snapshot after an open in full ("0") or deferred ("1"), from class number first on.
    std::vector<std::string> Reopened(const char* deferred, uint16_t first = 0) {
        Set("deferredOpen", deferred);
        OdClassDict* dict = NewDict();
        EXPECT_EQ(dict->Open(OdString("wide"), 4, nullptr, 0), 0);
        std::vector<std::string> lines = Snapshot(dict, first);
        EXPECT_EQ(MapFaults(dict), std::vector<std::string>{});
        EXPECT_EQ(dict->Close(), 0);
        return lines;
    }
    // A modify phase after an open in full ("0") or deferred ("1"): class 0 changed (a fourth
    // version), class 1 given again unchanged, class 4 (derived from class 3) changed, and a new
    // class deriving from class 2; each AddDesc's result, then the snapshot of every
    // application class after a deferred open of what the phase stored.
    std::vector<std::string> ChangedAfterOpen(const char* deferred) {
        Set("deferredOpen", deferred);
        std::vector<std::string> lines;
        {
            OdClassDict* dict = NewDict();
            EXPECT_EQ(dict->Open(OdString("wide"), 4, nullptr, 0), 0);
            EXPECT_EQ(dict->BeginModify(), 0);
            const struct {
                int index;
                int version;
            } adds[] = {{0, kVersions}, {1, kVersions - 1}, {4, kVersions}, {kClasses, 0}};
            for (const auto& add : adds) {
                unsigned short changes = 0;
                OdMetaType* desc = shapes.Make(dict, add.index, add.version);
                const int rc = dict->AddDesc(desc, changes, 0, nullptr);
                if (rc == 2021) OdMetaClasses::DiscardDescription(desc);  // the stored one stays
                lines.push_back("add " + std::to_string(add.index) + " -> " +
                                std::to_string(rc) + " changes " + std::to_string(changes));
            }
            EXPECT_EQ(dict->EndModify(), 0);
            EXPECT_EQ(MapFaults(dict), std::vector<std::string>{});
            EXPECT_EQ(dict->Close(), 0);
        }
        const std::vector<std::string> after = Reopened("1", kFirstApplicationClass);
        lines.insert(lines.end(), after.begin(), after.end());
        return lines;
    }
    // Stores an object of each class named in classes (its "height" set to 10 times its place
    // and its "extra2" to one more, where it has them) in the database "runs" through the open
    // dictionary; their references.
    static std::vector<OdRef> StoreObjects(OdBase& db, const std::vector<std::string>& classes,
                                           std::vector<std::string>& lines) {
        std::vector<OdRef> refs;
        EXPECT_EQ(db.BeginTransaction(), 1);
        for (size_t i = 0; i < classes.size(); ++i) {
            OdObject* object = OdObject::Make(&db, OdString(classes[i].c_str()));
            if (!object) {
                lines.push_back("make " + classes[i] + " failed");
                continue;
            }
            if (int32_t* height = LongMember(object, "height"))
                *height = static_cast<int32_t>(10 * i);
            if (int32_t* extra = LongMember(object, "extra2"))
                *extra = static_cast<int32_t>(10 * i + 1);
            lines.push_back("store " + classes[i] + " -> " + std::to_string(object->Store(OdFLAT)));
            refs.emplace_back();
            object->GetRef(refs.back());
            object->Forget();
        }
        EXPECT_EQ(db.CommitTransaction(), 0);
        return refs;
    }
    // Loads each reference: its line, and the "height" and "extra2" it reads.
    static void LoadObjects(OdBase& db, std::vector<OdRef> refs, std::vector<std::string>& lines) {
        for (OdRef& ref : refs) {
            OdObject* object = nullptr;
            const int rc = db.GetMgr()->Get(object, ref, &db, nullptr, nullptr);
            std::string line = "load " + RefText(ref) + " -> " + std::to_string(rc);
            if (rc == 0 && object) {
                for (const char* name : {"height", "extra2"}) {
                    const int32_t* value = LongMember(object, name);
                    line += std::string(" ") + name + " " + (value ? std::to_string(*value) : "-");
                }
                object->Forget();
            }
            lines.push_back(line);
        }
    }
    // After an open in full ("0") or deferred ("1"): the objects stored before read back, new
    // objects of the newest versions stored and read back in the same open and in the next.
    std::vector<std::string> ObjectsAfterOpen(const char* deferred,
                                              const std::vector<OdRef>& before) {
        const std::vector<std::string> classes{"Class1", "Class2", "Class4", "Class9"};
        std::vector<std::string> lines;
        std::vector<OdRef> made;
        {
            OdBase db;
            OdClassDict* dict = OpenWithRuns(deferred, db);
            LoadObjects(db, before, lines);
            made = StoreObjects(db, classes, lines);
            LoadObjects(db, made, lines);
            EXPECT_EQ(db.Close(), 0);
            EXPECT_EQ(MapFaults(dict), std::vector<std::string>{});
            EXPECT_EQ(dict->Close(), 0);
        }
        OdBase db;
        OdClassDict* dict = OpenWithRuns("1", db);
        LoadObjects(db, made, lines);
        EXPECT_EQ(db.Close(), 0);
        EXPECT_EQ(dict->Close(), 0);
        return lines;
    }
    // The dictionary opened in full ("0") or deferred ("1") and the database "runs" on it in db;
    // with made, the database is created first.
    OdClassDict* OpenWithRuns(const char* deferred, OdBase& db, bool made = false) {
        Set("deferredOpen", deferred);
        OdClassDict* dict = NewDict();
        EXPECT_EQ(dict->Open(OdString("wide"), 4, nullptr, 0), 0);
        if (made) {
            EXPECT_EQ(CreateDatabaseWithOwnHandle("runs"), 0);
        }
        EXPECT_EQ(db.Connect(OdString("")), 0);
        EXPECT_EQ(db.Open(OdString("runs"), 0, dict, 0), 0);
        return dict;
    }
    Shapes shapes;
};

TEST_F(StoredFullOpenTest, TheFullOpenLeavesTheDictionaryTheDeferredOpenAndTheBuildLeave) {
    const std::vector<std::string> built = Build();
    const std::vector<std::string> full = Reopened("0");
    const std::vector<std::string> deferred = Reopened("1");
    // Every class in three versions, each with its lines.
    ASSERT_GT(full.size(), static_cast<size_t>(kClasses * kVersions * 5));
    for (const std::string& line : full) EXPECT_EQ(line.find("not mapped"), std::string::npos) << line;
    EXPECT_EQ(full, deferred);
    EXPECT_EQ(Reopened("0", kFirstApplicationClass), built);
    // A second full open (the map and the class list start empty again) answers the same.
    EXPECT_EQ(Reopened("0"), full);
}

// What a modify phase finds and stores after the open: the same results and the same stored
// dictionary after a full open as after a deferred one (the descriptions the full open made are
// the ones the phase compares with, changes and stores).
TEST_F(StoredFullOpenTest, AModifyPhaseAfterTheFullOpenStoresWhatItStoresAfterADeferredOne) {
    Build();
    const std::filesystem::path dbs = Path("dbs");
    const std::filesystem::path saved = Path("saved");
    std::filesystem::copy(dbs, saved, std::filesystem::copy_options::recursive);
    const std::vector<std::string> afterFull = ChangedAfterOpen("0");
    std::filesystem::remove_all(dbs);
    std::filesystem::copy(saved, dbs, std::filesystem::copy_options::recursive);
    const std::vector<std::string> afterDeferred = ChangedAfterOpen("1");
    ASSERT_GT(afterFull.size(), static_cast<size_t>(kClasses * kVersions * 5));
    EXPECT_EQ(afterFull[0].rfind("add 0 -> 2020 ", 0), 0u) << afterFull[0];  // a next version
    EXPECT_EQ(afterFull, afterDeferred);
}

// Objects after the open: those stored before are read back and new ones are stored and read
// back as after a deferred open (the descriptions the full open made lay the records out).
TEST_F(StoredFullOpenTest, ObjectsAreStoredAndLoadedAfterTheFullOpenAsAfterADeferredOne) {
    Build();
    std::vector<OdRef> before;
    {
        OdBase db;
        OdClassDict* dict = OpenWithRuns("1", db, true);
        std::vector<std::string> stored;
        before = StoreObjects(db, {"Class0", "Class3", "Class4", "Class60"}, stored);
        for (const std::string& line : stored)
            EXPECT_EQ(line.substr(line.size() - 5), " -> 0") << line;
        ASSERT_EQ(db.Close(), 0);
        ASSERT_EQ(dict->Close(), 0);
    }
    const std::filesystem::path dbs = Path("dbs");
    const std::filesystem::path saved = Path("saved");
    std::filesystem::copy(dbs, saved, std::filesystem::copy_options::recursive);
    const std::vector<std::string> afterFull = ObjectsAfterOpen("0", before);
    std::filesystem::remove_all(dbs);
    std::filesystem::copy(saved, dbs, std::filesystem::copy_options::recursive);
    const std::vector<std::string> afterDeferred = ObjectsAfterOpen("1", before);
    ASSERT_EQ(afterFull.size(), 16u);
    EXPECT_EQ(afterFull[0].find("load "), 0u);
    for (const std::string& line : afterFull)
        EXPECT_NE(line.find(" -> 0"), std::string::npos) << line;
    EXPECT_EQ(afterFull, afterDeferred);
}

}  // namespace
