// The footprint list of one transfer operation (odfootprint.h).
#include <odcore/odfootprint.h>

#include <odbasics/odvarray.h>

// Keeps footprints of moved objects in a list and finds them by a linear scan over the old
// reference. Append puts a footprint at the end, so the scan returns the earliest one when an old
// reference occurs twice.
OdFootPrintList::OdFootPrintList() : OdLList(sizeof(OdFootPrint), 10, nullptr) {}

OdFootPrintList::~OdFootPrintList() = default;

int OdFootPrintList::Append(const OdFootPrint& footPrint) { return Insert(GetCount(), &footPrint); }

int OdFootPrintList::Get(uint32_t position, OdFootPrint& footPrint) const {
    return OdLList::Get(position, &footPrint);
}

int OdFootPrintList::Find(const OdRef& oldRef, uint32_t* position) const {
    OdFootPrint footPrint;
    // The loop has no bound of its own: the code Get returns past the last entry ends it and
    // becomes the answer.
    for (uint32_t i = 0;; ++i) {
        const int rc = Get(i, footPrint);
        if (rc != 0) return rc;
        if (footPrint.oldRef == oldRef) {
            if (position) *position = i;
            return 0;
        }
    }
}

int OdFootPrintList::Get(const OdRef& oldRef, OdFootPrint& footPrint) const {
    uint32_t position = 0;
    const int rc = Find(oldRef, &position);
    return rc != 0 ? rc : Get(position, footPrint);
}

int OdTakeFootPrint(OdObject*& object, OdRef& ref) {
    if (!object || !(object->GetClassIdentifier() == OdPersistentFootPrint::ClassIdentifier))
        return 0;
    // The new reference is read before Forget, after which the object is not touched.
    ref = static_cast<OdPersistentFootPrint*>(object)->newRef;
    object->Forget();
    object = nullptr;
    return OdERR_OBJECT_MOVED;
}
