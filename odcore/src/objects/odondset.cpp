// The on-demand set's shape: whole references in its element storage, released with the set.
#include <odcore/odondset.h>

#include <odcore/odondemand.h>
#include <odcore/odset.h>

OdOnDemandSet::OdOnDemandSet(OdSetType type, OdBase* base, int capacity)
    : OdObjectSet(OdDIRECT, type, base, capacity) {}

OdOnDemandSet::~OdOnDemandSet() {
    // The element storage holds whole references, which it does not take down itself.
    if (OdSet* store = GetRep()) {
        for (uint32_t i = 0; i < store->GetNum(); ++i)
            if (auto* ref = static_cast<OdOnDemand*>(store->Element(i))) ref->~OdOnDemand();
        store->Clear();
    }
}
