// The factories of the query tests' classes, built into a dictionary in memory: "Section" in three
// versions (version 2 moves "lanes" behind "name", version 3 makes it a double; version 1 also holds
// a lazy reference "lane", a pointer "next" to a "Lane" and a set "gauges" of embedded "Gauge"
// objects), "Lane" with its lazy-reference type, the non-persistent "Gauge" with its set type, and
// "Depot", another class with a "lanes" member. Without the test framework, so that the query fuzz
// driver builds the same dictionary.
#pragma once

#include <odcore/odfactory.h>
#include <odcore/odmeta.h>

#include <odtypes/odstring.h>

struct SectionFactories {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};
    OdMemberFactory lanes{1, 0, 0, static_cast<char>(7), OdString("lanes"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(11), OdString("name"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(3), OdString("width"), 0};
    OdMemberFactory counts{1, 0, 0, static_cast<char>(7), OdString("counts"), 3};
    OdMemberFactory wideLanes{1, 0, 0, static_cast<char>(3), OdString("lanes"), 0};
    OdMemberFactory lane{1, 0, 0, OdFACTORY_ONDEMAND, OdString("LaneOnDemand"), 1, OdString("lane"), 0};
    OdMemberFactory next{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Lane"), 2, OdString("next"), 0};
    OdMemberFactory speed{1, 0, 0, static_cast<char>(7), OdString("speed"), 0};
    OdMemberFactory gauges{1, 0, 0, OdFACTORY_CONTAINER, OdString("GaugeSet"), 1, OdString("gauges"), 0};
    OdMemberFactory reading{1, 0, 0, static_cast<char>(7), OdString("reading"), 0};
    OdMemberFactory* v1Members[7] = {&lanes, &name, &width, &counts, &lane, &next, &gauges};
    OdMemberFactory* gaugeMembers[1] = {&reading};
    OdMemberFactory* laneMembers[1] = {&speed};
    OdMemberFactory* v2Members[3] = {&name, &lanes, &width};
    OdMemberFactory* v3Members[2] = {&wideLanes, &name};
    OdMemberFactory* otherMembers[1] = {&lanes};
    OdClassFactory v1{OdClassId(200, 1), 4, 1, OdString("Section"), 0, 1, objectBase,
                      7, v1Members, 0, nullptr};
    OdClassFactory v2{OdClassId(200, 2), 4, 1, OdString("Section"), 0, 1, objectBase,
                      3, v2Members, 0, nullptr};
    OdClassFactory v3{OdClassId(200, 3), 4, 1, OdString("Section"), 0, 1, objectBase,
                      2, v3Members, 0, nullptr};
    OdClassFactory other{OdClassId(201, 1), 4, 1, OdString("Depot"), 0, 1, objectBase,
                         1, otherMembers, 0, nullptr};
    OdClassFactory laneClass{OdClassId(202, 1), 4, 1, OdString("Lane"), 0, 1, objectBase,
                             1, laneMembers, 0, nullptr};
    OdMetaOnDemandFactory laneRef{OdClassId(203, 1), OdString("Lane")};
    OdClassFactory gaugeClass{OdClassId(204, 1), 2, 1, OdString("Gauge"), 0, 0, nullptr,
                              1, gaugeMembers, 0, nullptr};
    OdMetaSetFactory gaugeSet{OdClassId(205, 1), OdCSET, OdDIRECT, OdFACTORY_NONPERS_CLASS,
                              OdString("Gauge"), OdString("GaugeSet")};
    OdMetaTypeFactory* list[9] = {&v1,        &v2,      &v3,        &other, &laneClass,
                                  &laneRef,   &gaugeClass, &gaugeSet, nullptr};
};
