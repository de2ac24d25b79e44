// The first application of the database: a small program that defines its classes in a stored
// dictionary, stores linked objects in a database of that dictionary and reads them back, each
// step a run of its own, so that every run is a separate process and shares nothing with the one
// before but the files. The kernel's tests run it (test_apptool.cpp).
//
//   odcore_apptool <run> <work directory>
//
// Every run writes the configuration <work>/odax.cfg (databases under <work>/dbs, indexes of
// the root class only) and starts the kernel with it.
//   schema   creates the dictionary "app/schema" and adds the application's classes in one modify
//            phase; prints each class with its id and writes the dictionary's creation time to
//            <work>/app.build, the build time the generated class code carries.
//   store    registers the application's factory table under the association "app/" with that
//            build time, fetches the dictionary through the root, creates the database
//            "app/runs" for it, opens the database through the root and stores a route with its
//            panels in one handle transaction; prints what the database recorded of its
//            dictionary ("recorded <name> '<server>' <time>") and writes the route's reference to
//            <work>/route.ref.
//   read     opens the database read-only with the factory table, gets the route from the
//            stored reference through a lazy reference, follows its pointers, its lazy
//            reference and its sets, walks the extent of Panel and gives the route back.
//   generic  the same as read without factories (no association registered): the objects are
//            generic and every value is read by member name.
//   evolve   changes the schema in a modify phase: Panel gains a member "depth" before "width"
//            and becomes version 1 of its class ("evolved Panel <id>.<version> <result>
//            <change flags>"); then converts the database to the changed dictionary
//            ("converted <result>"). The compiled classes still read their objects as version
//            0; the generic run reads them converted to version 1.
// read and generic print the same findings, one line each:
//   route <number> links <link count after the Get>
//   lengths <the value set, in order>
//   chain <height>:<width> ... (the panels through the pointers, from the route's first)
//   anchor <height>:<width> (the panel behind the lazy reference)
//   panels <height>:<width> ... (the object set, in order)
//   extent <count> <height>:<width> ... (the extent of Panel by name, in identity order)
//   unget <remaining link count of the route>
// A run ends with 0; on a failure it writes "apptool <run>: <what failed>: <code>" to standard
// error and ends with 1 (2 for a wrong command line).
#include <unistd.h>

#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odassoc.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>
#include <odcore/odset.h>

#include <odtypes/oddate.h>
#include <odtypes/odtypeentry.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "compiledclass.h"

namespace {

// ---- the application's compiled classes (what a class generator would emit) ----------------
// Class ids as the dictionary gives them to classes added without one, in the order of the
// schema run: Panel 100, PanelOnDemand 101, PanelIndirectCSet 102, LongCSet 103, Route 104;
// every one at version 0.
constexpr uint16_t kPanelId = 100;
constexpr uint16_t kRouteId = 104;

class Panel : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Panel() = default;
    Panel(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    int32_t height = 0;
    double width = 0;
    Panel* next = nullptr;
};
const OdClassIdentifier Panel::ClassIdentifier(0, kPanelId, nullptr);

class Route : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Route() = default;
    Route(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
        : OdObject(base, id, tuple), panels(OdINDIRECT, OdCSET, base) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    int32_t number = 0;
    Panel* first = nullptr;
    OdOnDemand anchor;
    OdCSet lengths{static_cast<uint16_t>(sizeof(int32_t)), OdDIRECT, nullptr, 0};
    OdObjectSet panels{OdINDIRECT, OdCSET};
};
const OdClassIdentifier Route::ClassIdentifier(0, kRouteId, nullptr);

using compiled::OffsetOf;

int32_t PanelOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Panel::height);
        case 1: return OffsetOf(&Panel::width);
        case 2: return OffsetOf(&Panel::next);
        default: return -1;
    }
}

int32_t RouteOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Route::number);
        case 1: return OffsetOf(&Route::first);
        case 2: return OffsetOf(&Route::anchor);
        case 3: return OffsetOf(&Route::lengths);
        case 4: return OffsetOf(&Route::panels);
        default: return -1;
    }
}

// The factory table of the compiled classes (ends with an empty row).
OdFactoryTab factoryRows[3] = {
    OdFactoryTab{&Panel::ClassIdentifier, &compiled::Make<Panel>, &PanelOffset, nullptr,
                 nullptr, {}, sizeof(Panel), nullptr},
    OdFactoryTab{&Route::ClassIdentifier, &compiled::Make<Route>, &RouteOffset, nullptr,
                 nullptr, {}, sizeof(Route), nullptr},
    OdFactoryTab{},
};

// The descriptions of the schema, in the order the schema run adds them, without class ids.
class Schema {
public:
    OdMetaTypeFactory* const* List() const { return list; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("width"), 0};
    OdMemberFactory next{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("next"), 0};
    OdMemberFactory* panelMembers[3] = {&height, &width, &next};
    OdClassFactory panel{OdClassId(0, 0), 4, 1, OdString("Panel"), 0, 1, bases,
                         3, panelMembers, 0, nullptr};
    OdMetaOnDemandFactory panelOnDemand{OdClassId(0, 0), OdString("Panel")};
    OdMetaSetFactory panelSet{OdClassId(0, 0), OdCSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                              OdString("Panel"), OdString("PanelIndirectCSet")};
    OdMetaSetFactory longSet{OdClassId(0, 0), OdCSET, static_cast<char>(OdT_LONG),
                             OdString("long"), OdString("LongCSet")};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory first{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("first"),
                          0};
    OdMemberFactory anchor{1, 0, 0, OdFACTORY_ONDEMAND, OdString("PanelOnDemand"), 1,
                           OdString("anchor"), 0};
    OdMemberFactory lengths{1, 0, 0, OdFACTORY_CONTAINER, OdString("LongCSet"), 1,
                            OdString("lengths"), 0};
    OdMemberFactory panels{1, 0, 0, OdFACTORY_CONTAINER, OdString("PanelIndirectCSet"), 1,
                           OdString("panels"), 0};
    OdMemberFactory* routeMembers[5] = {&number, &first, &anchor, &lengths, &panels};
    OdClassFactory route{OdClassId(0, 0), 4, 1, OdString("Route"), 0, 1, bases,
                         5, routeMembers, 0, nullptr};
    OdMetaTypeFactory* list[6] = {&panel, &panelOnDemand, &panelSet, &longSet, &route, nullptr};
};

// Panel as the evolve run changes it: a member inserted before width.
class EvolvedPanel {
public:
    OdMetaType* Make(OdClassDict* dict) { return panel.Make(dict); }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory depth{1, 0, 0, static_cast<char>(OdT_LONG), OdString("depth"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("width"), 0};
    OdMemberFactory next{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("next"), 0};
    OdMemberFactory* members[4] = {&height, &depth, &width, &next};
    OdClassFactory panel{OdClassId(0, 0), 4, 1, OdString("Panel"), 0, 1, bases,
                         4, members, 0, nullptr};
};

// ---- the runs -----------------------------------------------------------------------------
const char* const kDictionary = "app/schema";
const char* const kDatabase = "app/runs";
const char* const kAssociation = "app/";

// The values the store run writes and the reading runs expect.
constexpr int kPanels = 4;
constexpr int32_t kRouteNumber = 42;
const int32_t kLengths[] = {3, 1, 4, 1, 5};

constexpr int kEndOfSet = -2005;  // a walk over a set went past its end
constexpr unsigned short kReadOnly = 1;  // open mode of the reading runs

// A failed step: the message on standard error, and the run's exit code.
class Failure {
public:
    explicit Failure(std::string run) : run(std::move(run)) {}
    int operator()(const std::string& what, int code) const {
        std::fprintf(stderr, "apptool %s: %s: %d\n", run.c_str(), what.c_str(), code);
        return 1;
    }

private:
    std::string run;
};

std::string PanelText(int32_t height, double width) {
    std::ostringstream text;
    text << height << ':' << width;
    return text.str();
}

// "YYYY-MM-DD hh:mm:ss", the form of a build time.
std::string Stamp(const OdDateTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.date.year,
                  time.date.month, time.date.day, time.time.hour, time.time.minute,
                  time.time.second);
    return text;
}

// The running kernel of one run: started with the work directory's configuration, ended when
// the run leaves.
class Kernel {
public:
    Kernel(const std::filesystem::path& work, unsigned short factories) {
        std::filesystem::create_directories(work / "dbs" / "app");
        // Written whole under a name of this process and renamed into place: a run that starts
        // meanwhile reads the old file or the new one, never a half-written one.
        const std::filesystem::path config = work / "odax.cfg";
        const std::filesystem::path written =
            work / ("odax.cfg." + std::to_string(static_cast<long>(getpid())));
        std::ofstream(written) << "createAllIndexes = 0\n"
                               << "defaultDatabasePath = " << (work / "dbs").string() << "\n";
        std::error_code renamed;
        std::filesystem::rename(written, config, renamed);
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.string().c_str()), 0);
        started = InitODAX(OdHANDLE_TRANSACTIONS, params, factories);
        root = OdRoot::RootCell() ? *OdRoot::RootCell() : nullptr;
    }
    ~Kernel() {
        if (started > 0) DeinitODAX();
    }
    int Started() const { return started == 1 && root ? 0 : (started < 0 ? started : -1); }

    int started = 0;
    OdRoot* root = nullptr;
};

int SchemaRun(const std::filesystem::path& work) {
    const Failure fail("schema");
    Kernel kernel(work, 0);
    if (const int r = kernel.Started(); r != 0) return fail("InitODAX", r);
    OdClassDict dict;
    int r = dict.Connect(OdString(""));
    if (r != 0) return fail("Connect", r);
    if ((r = dict.Create(OdString(kDictionary), 0, 0, nullptr)) != 0) return fail("Create", r);
    if ((r = dict.BeginModify()) != 0) return fail("BeginModify", r);
    Schema schema;
    for (OdMetaTypeFactory* const* factory = schema.List(); *factory; ++factory) {
        const std::string name = (*factory)->GetTypeName().StrGet();
        OdMetaType* desc = (*factory)->Make(&dict);
        if (!desc) {
            dict.AbortModify();
            return fail("making " + name, -1);
        }
        unsigned short changes = 0;
        if ((r = dict.AddDesc(desc, changes, 0, nullptr)) != 0) {
            dict.AbortModify();
            return fail("AddDesc " + name, r);
        }
    }
    if ((r = dict.EndModify()) != 0) return fail("EndModify", r);
    for (OdMetaTypeFactory* const* factory = schema.List(); *factory; ++factory) {
        OdMetaType* desc = nullptr;
        if ((r = dict.Get(desc, (*factory)->GetTypeName())) != 0 || !desc)
            return fail(std::string("finding ") + (*factory)->GetTypeName().StrGet(), r);
        std::printf("class %s %u.%u\n", desc->typeName.StrGet(), desc->descid.GetClass(),
                    desc->descid.GetVersion());
    }
    OdDateTime created;
    if ((r = dict.GetCreationTime(created)) != 0) return fail("GetCreationTime", r);
    const std::string stamp = Stamp(created);
    std::ofstream(work / "app.build") << stamp << "\n";
    std::printf("created %s\n", stamp.c_str());
    if ((r = dict.Close()) != 0) return fail("Close", r);
    return 0;
}

int EvolveRun(const std::filesystem::path& work) {
    const Failure fail("evolve");
    Kernel kernel(work, 0);
    if (const int r = kernel.Started(); r != 0) return fail("InitODAX", r);
    OdClassDict dict;
    int r = dict.Connect(OdString(""));
    if (r != 0) return fail("Connect", r);
    // Every step that fails closes the dictionary again; a failing phase is aborted first.
    auto closing = [&](const char* what, int code, bool inPhase) {
        if (inPhase) dict.AbortModify();
        dict.Close();
        return fail(what, code);
    };
    if ((r = dict.Open(OdString(kDictionary), 4, nullptr, 0)) != 0)
        return closing("Open", r, false);
    if ((r = dict.BeginModify()) != 0) return closing("BeginModify", r, false);
    EvolvedPanel evolved;
    OdMetaType* desc = evolved.Make(&dict);
    if (!desc) return closing("making Panel", -1, true);
    unsigned short changes = 0;
    const int added = dict.AddDesc(desc, changes, 0, nullptr);
    if (added < 0) return closing("AddDesc Panel", added, true);
    if ((r = dict.EndModify()) != 0) return closing("EndModify", r, false);
    OdMetaType* panel = nullptr;
    if ((r = dict.Get(panel, OdString("Panel"))) != 0 || !panel)
        return closing("finding Panel", r, false);
    std::printf("evolved Panel %u.%u %d 0x%x\n", panel->descid.GetClass(),
                panel->descid.GetVersion(), added, changes);
    // The database recorded the dictionary's versions when it was made: it is brought up to
    // the changed dictionary.
    if ((r = dict.ConvertDatabase(OdString(kDatabase), nullptr)) < 0)
        return closing("ConvertDatabase", r, false);
    std::printf("converted %d\n", r);
    if ((r = dict.Close()) != 0) return fail("Close", r);
    return 0;
}

// The build time the schema run recorded; empty when there is none.
std::string BuildTime(const std::filesystem::path& work) {
    std::ifstream in(work / "app.build");
    std::string line;
    std::getline(in, line);
    return line;
}

// The store run's objects, released after the commit: pointers and set elements first, so that
// each object goes with its own link.
void Release(std::vector<OdObject*>& made) {
    for (OdObject* object : made) {
        if (auto* panel = dynamic_cast<Panel*>(object)) panel->next = nullptr;
        if (auto* route = dynamic_cast<Route*>(object)) {
            route->first = nullptr;
            route->panels.Clear();
        }
    }
    for (OdObject* object : made) object->Forget();
    made.clear();
}

int StoreObjects(OdBase& base, const std::filesystem::path& work, const Failure& fail) {
    // What the database recorded of its dictionary when it was created.
    OdString dictName, dictServer;
    OdDateTime dictTime;
    int r = base.GetAdmin()->GetDBDictionary(dictName, dictServer, dictTime);
    if (r != 0) return fail("GetDBDictionary", r);
    std::printf("recorded %s '%s' %s\n", dictName.StrGet() ? dictName.StrGet() : "",
                dictServer.StrGet() ? dictServer.StrGet() : "", Stamp(dictTime).c_str());
    r = base.BeginTransaction();
    if (r != 1) return fail("BeginTransaction", r);
    std::vector<OdObject*> made;
    Panel* previous = nullptr;
    for (int i = 0; i < kPanels; ++i) {
        auto* panel = new Panel();
        if ((r = panel->Assign(&base)) != 0) return fail("Assign of a panel", r);
        panel->height = 10 * i;
        panel->width = i + 0.25;
        panel->next = previous;  // a chain back to the first panel
        previous = panel;
        made.push_back(panel);
    }
    auto* route = new Route();
    if ((r = route->Assign(&base)) != 0) return fail("Assign of the route", r);
    made.push_back(route);
    route->number = kRouteNumber;
    route->first = previous;
    route->anchor = OdOnDemand(made[0], 1);
    for (int32_t length : kLengths)
        if ((r = route->lengths.baseAppend(&length)) != 0) return fail("baseAppend", r);
    for (int i = 0; i < kPanels; ++i)
        if ((r = route->panels.Append(made[static_cast<size_t>(i)])) != 0)
            return fail("Append", r);
    if ((r = route->Store(OdDEEP)) != 0) return fail("Store", r);
    if ((r = base.CommitTransaction()) != 0) return fail("CommitTransaction", r);
    OdRef ref;
    route->GetRef(ref);
    std::ofstream(work / "route.ref")
        << ref.GetDatabase() << ' ' << ref.GetObjId().GetHigh() << ' ' << ref.GetObjId().GetLow()
        << ' ' << ref.GetObjId().GetBlock() << ' ' << ref.GetClassId().GetClass() << ' '
        << ref.GetClassId().GetVersion() << '\n';
    std::printf("stored route %u panels %d\n", ref.GetClassId().GetClass(), kPanels);
    Release(made);
    return 0;
}

int StoreRun(const std::filesystem::path& work) {
    const Failure fail("store");
    const std::string buildTime = BuildTime(work);
    if (buildTime.empty()) return fail("no build time (run schema first)", -1);
    Kernel kernel(work, 1);
    if (const int r = kernel.Started(); r != 0) return fail("InitODAX", r);
    const OdString association(kAssociation);
    OdAssoc assoc(&association, factoryRows, buildTime.c_str());

    OdClassDict* dict = nullptr;
    int r = kernel.root->GetDictionary(OdString(""), OdString(kDictionary), 1, dict);
    if (r <= 0) {
        delete dict;  // a handle that did not open is the caller's
        return fail("GetDictionary", r);
    }
    r = dict->CreateDatabase(OdString(kDatabase), OdCREATE_LOCAL, nullptr);
    if (r < 0) {
        kernel.root->UngetDictionary(dict);
        return fail("CreateDatabase", r);
    }
    OdBase* base = nullptr;
    r = kernel.root->GetBase(OdString(""), OdString(kDatabase), 1, base, 0, nullptr);
    if (r <= 0) {
        delete base;
        kernel.root->UngetDictionary(dict);
        return fail("GetBase", r);
    }
    const int stored = base->GetDictionary() == dict ? StoreObjects(*base, work, fail)
                                                     : fail("the database's dictionary", -1);
    if ((r = kernel.root->UngetBase(base)) != 0 && stored == 0) return fail("UngetBase", r);
    kernel.root->UngetDictionary(dict);
    return stored;
}

// The route's reference the store run wrote; false when there is none.
bool StoredRef(const std::filesystem::path& work, OdRef& ref) {
    std::ifstream in(work / "route.ref");
    unsigned database = 0, high = 0, low = 0, block = 0, cls = 0, version = 0;
    if (!(in >> database >> high >> low >> block >> cls >> version)) return false;
    ref = OdRef(OdObjId(static_cast<uint16_t>(high), low, block), static_cast<uint16_t>(database),
                OdClassId(static_cast<uint16_t>(cls), static_cast<uint16_t>(version)));
    return true;
}

// ---- reading by member name, and the extent (both runs) ----
int LongMember(OdObject* object, const char* name, int32_t& value) {
    void* address = nullptr;
    const int r = OdMemberAccessor(object, OdString(name))._Get(&address, OdT_LONG);
    if (r == 0) value = *static_cast<int32_t*>(address);
    return r;
}

int PanelMembers(OdObject* panel, std::string& text) {
    int32_t height = 0;
    void* width = nullptr;
    int r = LongMember(panel, "height", height);
    if (r == 0) r = OdMemberAccessor(panel, OdString("width"))._Get(&width, OdT_DOUBLE);
    if (r == 0) text = PanelText(height, *static_cast<double*>(width));
    return r;
}

// The extent of Panel by name, in identity order: "extent <count> <height>:<width> ...". With
// compiled, every object must be a compiled Panel.
int PrintExtent(OdBase& base, bool compiled, const Failure& fail) {
    std::unique_ptr<OdAllSet> extent(OdAllSet::Make(&base, OdString("Panel")));
    if (!extent) return fail("the extent of Panel", -1);
    std::printf("extent %u", extent->GetNum());
    OdObject* panel = nullptr;
    int r = extent->baseGet(&panel, 0, OdSTART, nullptr, nullptr);
    for (; r == 0; r = extent->baseGet(&panel, 1, OdCURRENT, nullptr, nullptr)) {
        std::string text;
        const bool kindRight = (dynamic_cast<Panel*>(panel) != nullptr) == compiled;
        const int read = kindRight ? PanelMembers(panel, text) : -1;
        panel->Forget();
        if (read != 0) return fail("an object of the extent", read);
        std::printf(" %s", text.c_str());
    }
    std::printf("\n");
    return r == kEndOfSet ? 0 : fail("walking the extent", r);
}

// ---- reading with the compiled classes ----
int ReadCompiled(OdBase& base, const OdRef& stored, const Failure& fail) {
    OdOnDemand ref(stored, &base);
    OdObject* got = nullptr;
    int r = ref.Get(got);
    if (r != 0) return fail("Get through the lazy reference", r);
    auto* route = dynamic_cast<Route*>(got);
    if (!route) return fail("the object is no Route", -1);
    std::printf("route %d links %d\n", route->number, route->GetLinkCount());
    std::printf("lengths");
    for (uint32_t i = 0; i < route->lengths.GetNum(); ++i)
        std::printf(" %d", *static_cast<int32_t*>(route->lengths.Element(i)));
    std::printf("\nchain");
    Panel* last = nullptr;
    for (Panel* panel = route->first; panel; panel = panel->next) {
        std::printf(" %s", PanelText(panel->height, panel->width).c_str());
        last = panel;
    }
    OdObject* anchored = nullptr;
    if ((r = route->anchor.Get(anchored)) != 0) return fail("Get of the anchor", r);
    auto* anchor = dynamic_cast<Panel*>(anchored);
    if (!anchor) return fail("the anchor is no Panel", -1);
    // The anchor is the first panel, in memory already as the end of the chain.
    if (anchor != last) return fail("the anchor is another object than the chain's end", -1);
    std::printf("\nanchor %s", PanelText(anchor->height, anchor->width).c_str());
    route->anchor.Unget(anchored);
    std::printf("\npanels");
    for (uint32_t i = 0; i < route->panels.GetNum(); ++i) {
        OdObject* element = nullptr;
        if ((r = route->panels.baseGet(&element, static_cast<long>(i), OdSTART, nullptr,
                                       nullptr)) != 0)
            return fail("Get of a set element", r);
        auto* panel = dynamic_cast<Panel*>(element);
        if (!panel) return fail("a set element is no Panel", -1);
        std::printf(" %s", PanelText(panel->height, panel->width).c_str());
        element->Forget();
    }
    std::printf("\n");
    if ((r = PrintExtent(base, true, fail)) != 0) return r;
    // Each pointer read from a record holds one link of its panel.
    Panel* panel = route->first;
    route->first = nullptr;
    while (panel) {
        Panel* next = panel->next;
        panel->next = nullptr;
        panel->Forget();
        panel = next;
    }
    r = ref.Unget(got);
    std::printf("unget %d\n", r);
    return r == 0 ? 0 : fail("Unget", r);
}

int ReadGeneric(OdBase& base, const OdRef& stored, const Failure& fail) {
    OdOnDemand ref(stored, &base);
    OdObject* route = nullptr;
    int r = ref.Get(route);
    if (r != 0) return fail("Get through the lazy reference", r);
    if (dynamic_cast<Route*>(route)) return fail("a compiled object in the generic run", -1);
    int32_t number = 0;
    if ((r = LongMember(route, "number", number)) != 0) return fail("member number", r);
    std::printf("route %d links %d\n", number, route->GetLinkCount());

    OdSet* lengths = nullptr;
    if ((r = OdMemberAccessor(route, OdString("lengths")).Get(lengths)) != 0 || !lengths)
        return fail("member lengths", r);
    std::printf("lengths");
    for (uint32_t i = 0; i < lengths->GetNum(); ++i)
        std::printf(" %d", *static_cast<int32_t*>(lengths->Element(i)));

    std::printf("\nchain");
    OdObject* panel = nullptr;
    if ((r = OdMemberAccessor(route, OdString("first")).Get(panel)) != 0)
        return fail("member first", r);
    OdObject* last = nullptr;
    for (; panel;) {
        std::string text;
        if ((r = PanelMembers(panel, text)) != 0) return fail("members of a panel", r);
        std::printf(" %s", text.c_str());
        last = panel;
        if ((r = OdMemberAccessor(panel, OdString("next")).Get(panel)) != 0)
            return fail("member next", r);
    }

    OdOnDemand anchor;
    if ((r = OdMemberAccessor(route, OdString("anchor")).Get(anchor)) != 0)
        return fail("member anchor", r);
    OdObject* anchored = nullptr;
    if ((r = anchor.Get(anchored)) != 0) return fail("Get of the anchor", r);
    if (anchored != last) return fail("the anchor is another object than the chain's end", -1);
    std::string text;
    if ((r = PanelMembers(anchored, text)) != 0) return fail("members of the anchor", r);
    std::printf("\nanchor %s", text.c_str());
    anchor.Unget(anchored);

    OdObjectSet* panels = nullptr;
    if ((r = OdMemberAccessor(route, OdString("panels")).Get(panels)) != 0 || !panels)
        return fail("member panels", r);
    std::printf("\npanels");
    for (uint32_t i = 0; i < panels->GetNum(); ++i) {
        OdObject* element = nullptr;
        if ((r = panels->baseGet(&element, static_cast<long>(i), OdSTART, nullptr, nullptr)) != 0)
            return fail("Get of a set element", r);
        if ((r = PanelMembers(element, text)) != 0) return fail("members of a set element", r);
        std::printf(" %s", text.c_str());
        element->Forget();
    }
    std::printf("\n");
    if ((r = PrintExtent(base, false, fail)) != 0) return r;
    r = ref.Unget(route);
    std::printf("unget %d\n", r);
    return r == 0 ? 0 : fail("Unget", r);
}

int ReadRun(const std::filesystem::path& work, bool generic) {
    const Failure fail(generic ? "generic" : "read");
    OdRef stored;
    if (!StoredRef(work, stored)) return fail("no stored reference (run store first)", -1);
    const std::string buildTime = BuildTime(work);
    Kernel kernel(work, generic ? 0 : 1);
    if (const int r = kernel.Started(); r != 0) return fail("InitODAX", r);
    const OdString association(kAssociation);
    // The generic run registers nothing: no compiled class is known to the kernel.
    OdAssoc* assoc = generic ? nullptr : new OdAssoc(&association, factoryRows, buildTime.c_str());
    OdBase* base = nullptr;
    // Read-only (open mode 1): readers share the database with each other.
    int r = kernel.root->GetBase(OdString(""), OdString(kDatabase), generic ? 0 : 1, base,
                                 kReadOnly, nullptr);
    if (r <= 0) {
        delete base;
        delete assoc;
        return fail("GetBase", r);
    }
    int read = 0;
    OdClassDict* dict = base->GetDictionary();
    if (!dict)
        read = fail("the database has no dictionary", -1);
    else if ((dict->IsGeneric() != 0) != generic)
        read = fail(generic ? "the dictionary uses factories" : "the dictionary is generic", -1);
    else
        read = generic ? ReadGeneric(*base, stored, fail) : ReadCompiled(*base, stored, fail);
    if ((r = kernel.root->UngetBase(base)) != 0 && read == 0) read = fail("UngetBase", r);
    delete assoc;
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s schema|store|evolve|read|generic <work directory>\n",
                     argv[0]);
        return 2;
    }
    const std::string run = argv[1];
    const std::filesystem::path work = argv[2];
    if (run == "schema") return SchemaRun(work);
    if (run == "store") return StoreRun(work);
    if (run == "evolve") return EvolveRun(work);
    if (run == "read") return ReadRun(work, false);
    if (run == "generic") return ReadRun(work, true);
    std::fprintf(stderr, "apptool: unknown run %s\n", run.c_str());
    return 2;
}
