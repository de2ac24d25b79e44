// Two processes on one database: a child stores objects in a shadow transaction and ends; the
// parent reads them back by reference and walks the class extent in identity order. The objects
// hold basic members, pointers, a lazy reference, a set of numbers and a set of objects; beside
// them persistent containers (generic: no compiled class describes them) hold lazy references to
// the panels in a list and embedded readings in an array.
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odbasiccontainer.h>
#include <odcore/odgeneric.h>
#include <odcore/odgenericwalkers.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odtypename.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "containerfactory.h"
#include "objectstoretest.h"

namespace {

// The containers' descriptions: Reading (embedded: band, a long, and label, a string),
// PanelRefs (a site and a list of PanelOnDemand) and Readings (a title and an array of Reading).
class ContainerClasses {
public:
    OdMetaTypeFactory* const* List() { return list; }

private:
    OdMemberFactory band{1, 0, 0, static_cast<char>(OdT_LONG), OdString("band"), 0};
    OdMemberFactory label{1, 0, 0, static_cast<char>(OdT_STRING), OdString("label"), 0};
    OdMemberFactory* readingMembers[2] = {&band, &label};
    OdMemberFactory site{1, 0, 0, static_cast<char>(OdT_LONG), OdString("site"), 0};
    OdMemberFactory* siteMembers[1] = {&site};
    OdMemberFactory title{1, 0, 0, static_cast<char>(OdT_STRING), OdString("title"), 0};
    OdMemberFactory* titleMembers[1] = {&title};
    OdClassFactory reading{OdClassId(170, 1), 2, 1, OdString("Reading"), 0, 0, nullptr,
                           2, readingMembers, 0, nullptr};
    ContainerFactory panelRefs{OdClassId(171, 1), "PanelRefs", "PanelOnDemand", 1, 1, siteMembers};
    ContainerFactory readings{OdClassId(172, 1), "Readings", "Reading", 3, 1, titleMembers};
    OdMetaTypeFactory* list[4] = {&reading, &panelRefs, &readings, nullptr};
};

struct ReadingValue {
    int32_t band;
    std::string label;
    bool operator==(const ReadingValue&) const = default;
};
const std::vector<ReadingValue> kReadings = {
    {63, "the first band, with a label long enough for the heap"},
    {125, "the second band"},
    {250, "the third band, whose label is longer than the other two"},
};
constexpr int32_t kSite = 5;
const char* const kTitle = "north side";

// The address of a member of a value or object block, checked by type code (100: any).
void* MemberAt(void* block, OdMetaClass* cls, const char* member, char code) {
    OdMemberAccessor access(cls, OdString(member));
    access.Of(block);
    void* address = nullptr;
    return access._Get(&address, code) == 0 ? address : nullptr;
}

// The child's containers: the panels by lazy reference in a list, the readings in an array,
// each stored; their object numbers (low words) go to the file after the others. 0 when
// everything succeeded.
int StoreContainersInChild(OdBase& base, const std::vector<OdObject*>& panels,
                           std::ofstream& ids) {
    auto* refs =
        dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString("PanelRefs")));
    auto* readings =
        dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString("Readings")));
    OdMetaOnDemand* refType = GetMetaOnDemand(&base, OdString("Panel"));
    OdMetaNonPersClass* reading = GetMetaNonPersClass(&base, OdString("Reading"));
    if (!refs || !readings || !refType || !reading) return 30;
    auto* site = static_cast<int32_t*>(
        MemberAt(refs->GetData(), refs->GetMetaType(), "site", static_cast<char>(OdT_LONG)));
    auto* title = static_cast<OdString*>(MemberAt(readings->GetData(), readings->GetMetaType(),
                                                  "title", static_cast<char>(OdT_STRING)));
    if (!site || !title) return 31;
    *site = kSite;
    *title = kTitle;
    for (OdObject* panel : panels) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        if (refs->GetContainer()->PrepareInsert(place, node, nullptr) != 0) return 32;
        if (CanonicConstructor(&base, refType, place, 1) != 0) return 33;
        if (static_cast<OdOnDemand*>(place)->SetReference(panel, 0) != 0) return 34;
        refs->GetContainer()->PostInsert(node);
        refs->GetContainer()->IncrLength(1);
    }
    OdBasicContainer* array = readings->GetContainer();
    if (array->SetExpectedSize(static_cast<uint32_t>(kReadings.size())) != 0) return 35;
    for (const ReadingValue& value : kReadings) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        if (array->PrepareInsert(place, node, nullptr) != 0) return 36;
        if (CanonicConstructor(&base, reading, place, 1) != 0) return 37;
        *static_cast<int32_t*>(MemberAt(place, reading, "band", static_cast<char>(OdT_LONG))) =
            value.band;
        *static_cast<OdString*>(MemberAt(place, reading, "label",
                                         static_cast<char>(OdT_STRING))) = value.label.c_str();
        array->PostInsert(node);
        array->IncrLength(1);
    }
    for (OdCanonicPersContainer* box : {refs, readings}) {
        if (box->Store() != 0) return 38;
        ids << box->GetObjId().GetHigh() << ' ' << box->GetObjId().GetLow() << '\n';
    }
    refs->Forget();
    readings->Forget();
    return 0;
}

// The child's work: the panels and posts of the test, stored in one transaction; the object
// numbers (low words) in store order go to the file. 0 when everything succeeded.
int StoreInChild(OdBase& base, const std::string& idFile) {
    if (base.BeginTransaction() != 1) return 10;
    std::vector<OdObject*> made;
    Panel* previous = nullptr;
    std::ofstream ids(idFile);
    for (int i = 0; i < 4; ++i) {
        auto* panel = new Panel();
        if (panel->Assign(&base) != 0) return 11;
        panel->height = 10 * i;
        panel->width = i + 0.25;
        panel->next = previous;  // a chain back to the first
        previous = panel;
        made.push_back(panel);
    }
    auto* post = new Post();
    if (post->Assign(&base) != 0) return 12;
    post->tag = 7;
    post->panel = previous;
    made.push_back(post);
    // One deep store reaches every panel through the chain.
    if (post->Store(OdDEEP) != 0) return 13;
    // A route names the first panel lazily and holds every panel in a set.
    auto* route = new Route();
    if (route->Assign(&base) != 0) return 18;
    route->number = 42;
    route->anchor = OdOnDemand(made[0], 1);
    for (int32_t length : {3, 1, 4, 1, 5})
        if (route->lengths.baseAppend(&length) != 0) return 19;
    for (int i = 0; i < 4; ++i)
        if (route->panels.Append(made[static_cast<size_t>(i)]) != 0) return 20;
    made.push_back(route);
    if (route->Store(OdDEEP) != 0) return 21;
    for (OdObject* object : made)
        ids << object->GetObjId().GetHigh() << ' ' << object->GetObjId().GetLow() << '\n';
    const std::vector<OdObject*> panels(made.begin(), made.begin() + 4);
    if (const int r = StoreContainersInChild(base, panels, ids); r != 0) return r;
    if (base.CommitTransaction() != 0) return 14;
    if (base.GetMgr()->NumberOfPersistentObjects(OdClassId(161, 1)) != 1) return 16;
    if (base.GetMgr()->NumberOfPersistentObjects(OdClassId(160, 1)) != 4) return 17;
    for (OdObject* object : made) {
        if (auto* panel = dynamic_cast<Panel*>(object)) panel->next = nullptr;
        if (auto* p = dynamic_cast<Post*>(object)) p->panel = nullptr;
        if (auto* r = dynamic_cast<Route*>(object)) r->panels.Clear();
    }
    for (OdObject* object : made) object->Forget();
    return base.Close() == 0 ? 0 : 15;
}

TEST_F(ObjectStoreTest, ObjectsStoredByAnotherProcessAreReadBackByReference) {
    // The containers are described beside the compiled classes, before the child is made, so
    // that both processes know them.
    ContainerClasses containers;
    dict->dictFlags |= 1u;  // generic objects beside the factory table
    ASSERT_EQ(dict->AddBuiltinDescs(containers.List()), 0);
    {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    const std::string idFile = Path("ids.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = OpenDatabase() == 0 ? StoreInChild(base, idFile) : 9;
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::vector<uint32_t> lows;
    uint32_t high = 0;
    {
        std::ifstream in(idFile);
        for (uint32_t low; in >> high >> low;) lows.push_back(low);
    }
    ASSERT_EQ(lows.size(), 8u);
    ASSERT_EQ(OpenDatabase(), 0);
    OdRef postRef(OdObjId(static_cast<uint16_t>(high), lows[4], 0), 0, OdClassId(161, 1));
    OdObject* got = nullptr;
    ASSERT_EQ(Mgr()->Get(got, postRef, &base, nullptr, nullptr), 0);
    auto* post = dynamic_cast<Post*>(got);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->tag, 7);
    // The chain of panels, read through the pointers, with the values the child wrote.
    Panel* panel = post->panel;
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->height, 10 * i);
        EXPECT_EQ(panel->width, i + 0.25);
        EXPECT_EQ(panel->GetObjId().GetLow(), lows[static_cast<size_t>(i)]);
        panel = panel->next;
    }
    EXPECT_EQ(panel, nullptr);
    // A second Get of an object in memory: the same pointer, one more link.
    OdRef again(OdObjId(static_cast<uint16_t>(high), lows[3], 0), 0, OdClassId(160, 1));
    OdObject* same = nullptr;
    const int links = post->panel->GetLinkCount();
    ASSERT_EQ(Mgr()->Get(same, again, &base, nullptr, nullptr), 0);
    EXPECT_EQ(same, post->panel);
    EXPECT_EQ(same->GetLinkCount(), links + 1);
    same->Forget();

    // The extent in identity order.
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
    OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(cursor, nullptr);
    std::vector<uint32_t> walked;
    OdRef ref;
    for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
         r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
        walked.push_back(ref.GetObjId().GetLow());
    bucket->DeleteCru(cursor);
    std::vector<uint32_t> expected(lows.begin(), lows.begin() + 4);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);

    // The route: its lazy reference names the first panel without reading it, its sets come
    // back with the numbers and the panels in their order.
    OdRef routeRef(OdObjId(static_cast<uint16_t>(high), lows[5], 0), 0, OdClassId(162, 1));
    ASSERT_EQ(Mgr()->Get(got, routeRef, &base, nullptr, nullptr), 0);
    auto* route = dynamic_cast<Route*>(got);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->number, 42);
    EXPECT_EQ(route->anchor.GetRef().GetObjId().GetLow(), lows[0]);
    std::vector<int32_t> lengths;
    for (uint32_t i = 0; i < route->lengths.GetNum(); ++i)
        lengths.push_back(*static_cast<int32_t*>(route->lengths.Element(i)));
    EXPECT_EQ(lengths, (std::vector<int32_t>{3, 1, 4, 1, 5}));
    ASSERT_EQ(route->panels.GetNum(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        OdObject* element = nullptr;
        ASSERT_EQ(route->panels.baseGet(&element, static_cast<long>(i), OdSTART, nullptr, nullptr),
                  0);
        EXPECT_EQ(element->GetObjId().GetLow(), lows[i]);
        EXPECT_EQ(static_cast<Panel*>(element)->height, 10 * static_cast<int>(i));
        element->Forget();
    }
    // Fetched through the lazy reference: the panel already in memory, one more link.
    OdObject* anchored = nullptr;
    ASSERT_EQ(route->anchor.Get(anchored), 0);
    Panel* first = post->panel;
    while (first && first->next) first = first->next;
    EXPECT_EQ(anchored, first);
    anchored->Forget();
    route->Forget();

    // The containers: the list's lazy references lead to the panels in memory, the array holds
    // the readings as stored.
    std::vector<Panel*> chain;
    for (Panel* p = post->panel; p; p = p->next) chain.insert(chain.begin(), p);
    ASSERT_EQ(chain.size(), 4u);
    OdRef refsRef(OdObjId(static_cast<uint16_t>(high), lows[6], 0), 0, OdClassId(171, 1));
    ASSERT_EQ(Mgr()->Get(got, refsRef, &base, nullptr, nullptr), 0);
    auto* refs = dynamic_cast<OdCanonicPersContainer*>(got);
    ASSERT_NE(refs, nullptr);
    auto* site = static_cast<int32_t*>(
        MemberAt(refs->GetData(), refs->GetMetaType(), "site", static_cast<char>(OdT_LONG)));
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(*site, kSite);
    ASSERT_EQ(refs->GetContainer()->GetNum(), 4u);
    {
        std::unique_ptr<OdBasicIterator> it(refs->GetContainer()->Begin());
        for (size_t i = 0; it->NotDone(); it->Next(), ++i) {
            SCOPED_TRACE(i);
            auto* ref = static_cast<OdOnDemand*>(it->Current());
            OdObject* target = nullptr;
            ASSERT_EQ(ref->Get(target), 0);
            EXPECT_EQ(target, chain[i]);
            EXPECT_EQ(static_cast<Panel*>(target)->height, 10 * static_cast<int>(i));
            ref->Unget(target);
        }
    }
    EXPECT_EQ(refs->Forget(), 0);

    OdRef readingsRef(OdObjId(static_cast<uint16_t>(high), lows[7], 0), 0, OdClassId(172, 1));
    ASSERT_EQ(Mgr()->Get(got, readingsRef, &base, nullptr, nullptr), 0);
    auto* readings = dynamic_cast<OdCanonicPersContainer*>(got);
    ASSERT_NE(readings, nullptr);
    auto* title = static_cast<OdString*>(MemberAt(readings->GetData(), readings->GetMetaType(),
                                                  "title", static_cast<char>(OdT_STRING)));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(*title, OdString(kTitle));
    ASSERT_EQ(readings->GetContainer()->GetKind(), OdBC_ARRAY);
    OdMetaNonPersClass* reading = GetMetaNonPersClass(&base, OdString("Reading"));
    ASSERT_NE(reading, nullptr);
    std::vector<ReadingValue> values;
    {
        std::unique_ptr<OdBasicIterator> it(readings->GetContainer()->Begin());
        for (; it->NotDone(); it->Next()) {
            void* at = it->Current();
            values.push_back(
                {*static_cast<int32_t*>(MemberAt(at, reading, "band", static_cast<char>(OdT_LONG))),
                 static_cast<OdString*>(MemberAt(at, reading, "label",
                                                 static_cast<char>(OdT_STRING)))->StrGet()});
        }
    }
    EXPECT_EQ(values, kReadings);
    EXPECT_EQ(readings->Forget(), 0);

    // Each pointer read from a record holds one link of its object.
    Panel* p = post->panel;
    post->panel = nullptr;
    while (p) {
        Panel* next = p->next;
        p->next = nullptr;
        p->Forget();
        p = next;
    }
    post->Forget();
}

}  // namespace
