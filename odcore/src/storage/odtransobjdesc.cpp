// Transaction-level descriptors: pushing a nested level on an object's descriptor chain, the
// accesses granted at a level with their implicit locks on the level-0 descriptor, and ending a
// level by commit (merge into the level below) or abort (drop).
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include "odblockcache_p.h"

namespace {

// Copies what a new level starts from: key registrations and references unless the object was
// deleted below, the properties, and the flags with the level mark.
void StartLevelFrom(OdObjDesc& lower, OdTransObjDesc& level) {
    if (!(lower.flags & OdDESC_DELETED)) {
        level.keys = lower.keys;
        level.references = lower.references;
    }
    level.properties = lower.properties;
    level.flags = static_cast<uint16_t>(OdDESC_TRANS_LEVEL | lower.flags);
}

}  // namespace

OdObjDesc* OdObjectDesc::PushLevel(uint16_t level) {
    if (level == 0) return this;
    auto* top = new OdTransObjDesc(level, this);
    upper = top;
    StartLevelFrom(*this, *top);
    return top;
}

void* OdTransObjDesc::operator new(size_t size) { return OdTakeBlockFor<OdTransObjDesc>(size); }

void OdTransObjDesc::operator delete(void* block, size_t size) {
    OdGiveBlockOf<OdTransObjDesc>(block, size);
}

OdTransObjDesc::OdTransObjDesc(uint16_t level, OdObjDesc* lower) : level(level), lower(lower) {
    flags = OdDESC_TRANS_LEVEL;
}

OdObjectDesc* OdTransObjDesc::GetObjectDesc() {
    OdObjDesc* d = this;
    while (d->GetLower()) d = d->GetLower();
    return static_cast<OdObjectDesc*>(d);
}

OdObjDesc* OdTransObjDesc::PushLevel(uint16_t newLevel) {
    if (newLevel == level) return this;
    auto* top = new OdTransObjDesc(newLevel, this);
    upper = top;
    StartLevelFrom(*this, *top);
    return top;
}

int OdTransObjDesc::CheckAccess(uint32_t t, uint16_t access) {
    OdObjMgr* manager = GetManager();
    int16_t u = manager ? manager->CurrentUser() : OdUSER_ANY;
    if (access == 0 || (flags & access) || (flags & OdDESC_DELETE_GRANTED) ||
        (access == OdACCESS_READ && (flags & OdDESC_WRITE_GRANTED)))
        return 0;
    int r = lower->CheckAccess(t, access);
    if (r == 0 && ((lower->flags & access) || (lower->flags & OdDESC_DELETE_GRANTED))) {
        flags |= access;
        return r;
    }
    if (r == 0 && access != OdACCESS_READ) {
        uint16_t mode =
            (access & OdACCESS_DELETE) ? OdLOCK_DELETE_IMPLICIT : OdLOCK_WRITE_IMPLICIT;
        OdLockDesc implicit(mode, OdFLAT, t, u);
        OdLockDesc* lock = &implicit;
        r = lower->LockWatch(&lock, nullptr, nullptr);
        if (r >= 0) flags |= access;
        return r;
    }
    return r;
}

OdObjDesc* OdTransObjDesc::EndLevel(uint16_t newLevel, uint16_t commit) {
    if (newLevel == level) return this;
    OdObjMgr* manager = GetManager();
    if (lower->GetLevel() == 0 && (newLevel == 0 || commit == 0)) {
        // The implicit locks of this level go when it ends into level 0 or is dropped.
        uint32_t owner = manager ? manager->CurrentTransaction() : 0;
        OdLockDesc implicit(OdLOCK_WRITE_IMPLICIT, OdFLAT, owner, OdUSER_ANY);
        int r = 0;
        if (flags & OdDESC_WRITE_GRANTED) {
            r = lower->Unlock(&implicit, nullptr, 1);
            if (r >= 0) flags = static_cast<uint16_t>(flags & ~OdDESC_WRITE_GRANTED);
        }
        if (r >= 0 && (flags & OdDESC_DELETE_GRANTED)) {
            implicit.mode = OdLOCK_DELETE_IMPLICIT;
            implicit.origin = nullptr;
            r = lower->Unlock(&implicit, nullptr, 1);
            if (r >= 0) flags = static_cast<uint16_t>(flags & ~OdDESC_DELETE_GRANTED);
        }
    } else if (commit && lower->GetLevel() == newLevel) {
        // Absorb the level below: it ends here.
        OdObjDesc* absorbed = lower;
        lower = absorbed->GetLower();
        lower->upper = this;
        flags |= static_cast<uint16_t>(absorbed->flags & ~OdDESC_DELETED);
        absorbed->upper = nullptr;
        delete absorbed;
    }
    if (commit == 0 || (lower->GetLevel() == 0 && newLevel == 0)) {
        if (commit) {
            lower->properties = properties;
            lower->generation = generation;
        }
        OdObjDesc* below = lower;
        below->upper = upper;
        if (upper) static_cast<OdTransObjDesc*>(upper)->lower = below;
        upper = nullptr;
        lower = nullptr;
        delete this;
        return below;
    }
    level = newLevel;
    return this;
}
