// Helpers shared by the query-tree sources: indentation of the printed form and class look-ups.
#pragma once

#include <odcore/odmeta.h>
#include <odcore/odquery.h>

#include <odtypes/odstring.h>

#include <string>

#include "odqdict.h"

namespace odqt {

// Four spaces per step of the level's low byte, none under bit 0x4000. Appended in one piece:
// every append copies the whole text printed so far.
inline void Indent(OdString& out, int level) {
    if (level & 0x4000 || (level & 0xFF) == 0) return;
    out << std::string(4 * static_cast<size_t>(level & 0xFF), ' ').c_str();
}

// The level of an operand: one step deeper, printed with its indentation.
inline int Child(int level) { return ((level & 0xFF) + 1) | (level & ~0x40FF); }

// The class description of a class id; with exact the version must match too. Null with err
// set (-2003 when the dictionary holds no such class).
inline OdMetaClass* ClassOfId(OdBase* base, const OdClassId& id, bool exact, int& err) {
    err = 0;
    OdMetaTypeHandle* handle = odq::HandleOfClassId(base, id);
    OdMetaClass* cls = handle ? odq::ClassOfHandle(handle, err) : nullptr;
    if (!cls || (exact && !(cls->GetDescId() == id))) {
        if (err == 0) err = OdERR_NO_CLASS_DESC;
        return nullptr;
    }
    return cls;
}

}  // namespace odqt
