// Helpers of the schema tests: a dictionary whose stored descriptions are a table in memory, a
// description whose link and preparation only record that they ran, and the clean-up of the
// members a class does not own.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <map>
#include <utility>
#include <vector>

// A dictionary that finds descriptions in two tables: by stored identity and by class id.
class TableDict : public OdClassDict {
public:
    int FetchDescription(OdRef& ref, OdMetaType*& desc) override {
        ++fetches;
        desc = nullptr;
        for (auto& [id, d] : stored)
            if (id.GetLow() == ref.GetObjId().GetLow() && id.GetHigh() == ref.GetObjId().GetHigh()) {
                desc = d;
                return 0;
            }
        return -2003;
    }
    int SearchDescription(const OdClassId& descid, OdMetaType*& desc) override {
        ++searches;
        desc = nullptr;
        for (OdMetaType* d : extent)
            if (d->descid.GetClass() == descid.GetClass()) {
                d->Remember();
                desc = d;  // a hit of another version is given back by the handle
                return 0;
            }
        return -2003;
    }
    void UpdateEntryName(OdMetaTypeHandle* handle) override { updated.push_back(handle); }
    uint32_t GetNumDescs() override { return numDescs; }
    int AddBuiltinDescs(OdMetaTypeFactory* const* factories) override {
        for (; *factories; ++factories) received.push_back(*factories);
        return 0;
    }

    std::vector<std::pair<OdObjId, OdMetaType*>> stored;
    std::vector<OdMetaType*> extent;
    std::vector<OdMetaTypeHandle*> updated;
    std::vector<OdMetaTypeFactory*> received;
    uint32_t numDescs = 0;
    int fetches = 0;
    int searches = 0;
};

// A persistent class whose link and preparation record the calls and reach the given states.
class StepClass : public OdMetaPersClass {
public:
    using OdMetaPersClass::OdMetaPersClass;
    int Link(short phase) override {
        ++links;
        lastPhase = phase;
        if (linkResult == 0) linkState = 1;
        return linkResult;
    }
    int Prepare() override {
        ++prepares;
        if (prepareResult == 0) linkState = 2;
        return prepareResult;
    }
    int links = 0;
    int prepares = 0;
    short lastPhase = -1;
    int linkResult = 0;
    int prepareResult = 0;
};

// Forgets the members of a class (a class does not own them), then the class.
inline void ForgetClassAndMembers(OdMetaClass* cls) {
    std::vector<OdMember*> members;
    OdMember* m = nullptr;
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT))
        members.push_back(m);
    cls->Forget();
    for (OdMember* member : members) member->Forget();
}
