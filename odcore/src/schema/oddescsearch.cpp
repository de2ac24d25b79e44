// A dictionary finding the stored description of a class id, for a handle that was never
// loaded: a search of the index "MetaTypeDescidIdx" (unique by class id and version) through an
// extent of the descriptions made for the search alone. The dictionary's shared description
// extent keeps its identity order for the walks of other callers; it is only asked for here so
// that its errors are the search's.
#include <odcore/odallset.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odsrchspec.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include <vector>

#include "odschemaerrors.h"

namespace {

constexpr unsigned short kAtOrBelow = 3;  // the compare operation "<=" of a typed search

// A description the search loaded goes with its members; one a handle holds is only given back.
void GiveBack(OdMetaType* desc) {
    if (desc->handle && desc->handle->loadedDesc == desc) desc->Forget();
    else OdMetaClasses::DiscardDescription(desc);
}

}  // namespace

int OdClassDict::SearchDescription(const OdClassId& descid, OdMetaType*& desc) {
    desc = nullptr;
    if (state != OdOPENED || !admin) return OdERR_CLASSDESC_NOT_FOUND;
    // Reading a description needs the descriptions of the dictionary's own classes: a search
    // that reaches a search again would not end.
    static thread_local std::vector<const OdClassDict*> searching;
    for (const OdClassDict* running : searching)
        if (running == this) return OdERR_CLASSDESC_NOT_FOUND;
    searching.push_back(this);
    struct Leave {
        ~Leave() { searching.pop_back(); }
    } leave;
    OdMetaTypeAllSet* shared = nullptr;
    int r = GetDescExtent(shared);
    if (r != 0) return r;

    // The extent is assigned to the dictionary's own transaction, as the shared one is.
    OdMetaTypeAllSet extent;
    {
        OdRoot* root = ODAX() ? *ODAX() : nullptr;
        const OdTransaction* previous = root ? root->SetCurrentTransaction(nullptr) : nullptr;
        r = extent.Assign(this);
        if (root) root->SetCurrentTransaction(previous);
    }
    if (r == 0) r = extent.SortByIndex(OdString("MetaTypeDescidIdx"), 0);
    if (r != 0) return r;
    OdClassId wanted = descid;
    OdSrchSpec key{OdT_CLASSID, &wanted, 1};
    OdObject* found = nullptr;
    r = extent.baseSearch(&found, &key, kAtOrBelow, 1, nullptr, nullptr);
    if (r == OdERR_KEY_NOT_FOUND || r == OdERR_END_OF_SET) return OdERR_CLASSDESC_NOT_FOUND;
    if (r != 0) return r;
    auto* candidate = dynamic_cast<OdMetaType*>(found);
    if (!candidate) {
        if (found) found->Forget();
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    // "<=" lands on the next lower class id when this one is not stored.
    if (!(candidate->descid == descid)) {
        GiveBack(candidate);
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    desc = candidate;
    return 0;
}
