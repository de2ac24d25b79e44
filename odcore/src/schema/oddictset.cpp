// The dictionary's own sets: pointer lists of description objects, and the class-id set.
#include <odcore/oddictset.h>

#include <odstore/bks.h>

#include "odobjectguards.h"

OdDictSet::OdDictSet(OdSetType type, OdBase* base, int flag)
    : OdObjectSet(OdINDIRECT, type, base, flag, nullptr) {}

OdDictSet::~OdDictSet() {
    delete Rep;
    Rep = nullptr;
}

int OdDictSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec*, OdWatchSpec*) {
    if (obj) *obj = nullptr;
    if (!Rep) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return OdERR_END_OF_SET;
    if (!obj) return OdERR_ILLEGAL_PARAM;
    OdSetSection section(Rep);
    if (mode == OdCURRENT)
        RunTimeDebug("OdDictSet::baseGet(OdCURRENT) %s %ld", "src\\oddicset", 128L);
    int rc = 0;
    if (pos != 0 || mode != OdCURRENT) rc = Rep->Seek(pos, mode);
    if (rc != 0) return rc;
    void* element = Rep->Element(Rep->GetCurrentPos());
    if (!element) return OdERR_END_OF_SET;
    *obj = *static_cast<OdObject**>(element);
    return 0;
}

int OdDictSet::Unget(OdObject*, OdLockSpec*, OdWatchSpec*) { return 0; }

int OdDictSet::Insert(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->baseInsert(&obj);
}

int OdDictSet::Append(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->baseAppend(&obj);
}

int OdDictSet::Put(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    const int rc = Delete();
    return rc == 0 ? Insert(obj, 1) : rc;
}

int OdDictSet::Unget(OdOnDemand&, OdLockSpec*, OdWatchSpec*) { return OdERR_INTERNAL; }

int OdDictSet::Insert(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Append(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Put(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Delete() {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->Delete();
}

int OdDictSet::Clear() {
    if (!Rep) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return 0;
    OdSetSection section(Rep);
    const int first = Rep->Seek(0, OdSTART);
    int rc = first;
    while (rc == 0) {
        void* element = Rep->Element(Rep->GetCurrentPos());
        if (!element) break;
        if (OdObject* obj = *static_cast<OdObject**>(element)) obj->Forget();
        rc = Rep->Seek(1, OdCURRENT);
    }
    if (first == 0) Rep->Clear();
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

// ---- class-id set ------------------------------------------------------------------------------

const OdClassIdentifier OdClassIdCSet::ClassIdentifier(0, 51, nullptr);

OdClassIdCSet::OdClassIdCSet()
    : OdCSet(static_cast<uint16_t>(sizeof(OdClassId)), OdDIRECT, nullptr, 0) {}

OdClassIdCSet::~OdClassIdCSet() = default;

const OdClassIdentifier& OdClassIdCSet::GetClassIdentifier() const { return ClassIdentifier; }

int OdClassIdCSet::Append(const OdClassId& classId) {
    OdClassId copy(classId);
    return baseAppend(&copy);
}

int OdClassIdCSet::Get(OdClassId& classId) { return baseGet(&classId); }
