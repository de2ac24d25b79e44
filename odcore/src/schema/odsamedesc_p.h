// What the comparison sources of descriptions, members, base relations and index descriptions
// share: the result frame, the update-log entries they write, and the link check that makes sure
// both sides of a pair are linked before linked ids or type descriptions are compared.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odmeta.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdIdxDesc;
class OdIdxEntry;

// The rule every comparison with a flag word ends with: an unchanged result becomes "changed"
// when the word received bits since the comparison began.
inline int OdFrameResult(int result, unsigned short onEntry, unsigned short flags) {
    return (result == OdDESC_SAME && flags != onEntry) ? OdDESC_CHANGED : result;
}

// Appends an update-log entry (revision 0xFFFF) for the stored description's class to its
// dictionary: action, service name (the built-in "ZIV-Index-Service" is written as empty text)
// and index name. Nothing without a dictionary.
void OdAppendComparisonLog(OdMetaType* stored, uint16_t action, const OdString& service,
                           const OdString& index);

// The service name of an index definition as the update log records it: empty for none and for
// the built-in service.
OdString OdLoggedServiceName(const OdIdxDesc* definition);

// Whether the entry (a member or class entry, or a compound entry with such a component) names
// the member.
bool OdIdxEntryNamesMember(OdIdxEntry* entry, const OdString& membername);

// The link check of a pair: a side that is not linked yet (notLinked) is linked in normal mode,
// the new side first, after it was given the stored side's database (assigned when the stored
// side is assigned, else bound to its dictionary). 0, or the first link's error.
template <typename T, typename NotLinked>
int OdLinkPair(T* stored, T* fresh, NotLinked notLinked) {
    if (notLinked(fresh)) {
        if (!fresh->GetDictionary()) {
            OdBase* assigned = stored->GetBase();
            if (!assigned || fresh->Assign(assigned) != 0) fresh->dictBinding = stored->GetDictionary();
        }
        if (const int rc = fresh->Link(0); rc != 0) return rc;
    }
    if (notLinked(stored)) {
        if (const int rc = stored->Link(0); rc != 0) return rc;
    }
    return 0;
}
