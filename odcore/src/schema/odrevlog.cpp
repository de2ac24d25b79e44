// Revision and update-log records and their lists.
#include <odcore/odrevlog.h>

#include <odbasics/odvarray.h>

#include <cstring>

// Stores revision and update-log records as pointers in a list, and folds update-log entries for
// the same index into the fewest that still matter. Records are reached by position through
// OdRecordLogList, which passes the work to one OdLList of pointer-sized elements. FreeAll hands
// each record to a callback of the caller's choice and then empties the list.
// OdUpdateLogs::DeleteDulicate works from the last record towards the first, deleting entries or
// rewriting them in place.
OdRevisionLog::OdRevisionLog() { time.Now(); }

// ---- the owning pointer list -------------------------------------------------------------------

OdRecordLogList::OdRecordLogList(unsigned long capacity)
    : list(new OdLList(static_cast<uint16_t>(sizeof(void*)), static_cast<uint32_t>(capacity),
                       nullptr)) {}

OdRecordLogList::~OdRecordLogList() { delete list; }

uint32_t OdRecordLogList::GetNum() const { return list->GetCount(); }

int OdRecordLogList::GetRecord(unsigned long position, void*& record) const {
    // Cleared first, so a failed lookup does not leave the caller's old pointer in the out
    // parameter.
    record = nullptr;
    return list->Get(static_cast<uint32_t>(position), &record);
}

void* OdRecordLogList::RecordAt(unsigned long position) const {
    void* record = nullptr;
    return GetRecord(position, record) == 0 ? record : nullptr;
}

int OdRecordLogList::InsertRecord(unsigned long position, void* record) {
    // The elements are pointers, so the list gets the address of the pointer variable, not that of
    // the record.
    return list->Insert(static_cast<uint32_t>(position), &record);
}

int OdRecordLogList::RemoveRecord(unsigned long position, int flag) {
    return list->Delete(static_cast<uint32_t>(position), flag);
}

void OdRecordLogList::FreeAll(void (*free)(void*)) {
    // Testing before the decrement keeps the unsigned index valid: three records are visited as 2,
    // 1, 0, an empty list not at all. The callback must accept null, which RecordAt returns when a
    // lookup fails.
    for (uint32_t i = list->GetCount(); i-- > 0;) free(RecordAt(i));
    list->Clear();
    word1 = -1;
    word2 = -1;
}

void OdFreeRevisionLog(void* record) { delete static_cast<OdRevisionLog*>(record); }

void OdFreeUpdateLogEntry(void* record) {
    auto* entry = static_cast<OdUpdateLogEntry*>(record);
    if (!entry) return;
    entry->revision = 0xFFFF;
    entry->actionFlags = 0xFFFF;
    entry->classId = 0xFFFF;
    delete entry;
}

// ---- update logs -------------------------------------------------------------------------------

int OdUpdateLogs::DeleteDulicate() {
    constexpr uint16_t create = 0x0001, rebuild = 0x0002, drop = 0x0004;
    // Signed, so that an empty list starts at -1 and skips the loop. As an example, create,
    // rebuild, drop for one index: the drop first removes the rebuild, is then looked at again at
    // position 1, and cancels out with the create, leaving nothing.
    int64_t i = static_cast<int64_t>(GetNum()) - 1;
    while (i > 0) {
        OdUpdateLogEntry* r = Element(static_cast<unsigned long>(i));
        bool deletedR = false;
        bool deletedE = false;
        for (int64_t j = i - 1; j >= 0 && !deletedR && !deletedE; --j) {
            OdUpdateLogEntry* e = Element(static_cast<unsigned long>(j));
            // Pairs that match no branch below, such as two drops, also let the search go on to
            // earlier records.
            if (!r || !e || !r->SameIndex(*e)) continue;
            const auto pos = static_cast<unsigned long>(j);
            if (r->actionFlags & rebuild) {
                if (!(e->actionFlags & create)) {
                    Delete(pos, 0);
                    deletedE = true;
                } else {
                    // The earlier create already covers the rebuild, so the later record goes.
                    Delete(static_cast<unsigned long>(i), 0);
                    deletedR = true;
                }
            } else if ((r->actionFlags & drop) && (e->actionFlags & rebuild)) {
                Delete(pos, 0);
                deletedE = true;
            } else if ((r->actionFlags & drop) && (e->actionFlags & create)) {
                // The higher position goes first; deleting pos before it would shift r down and
                // make i point at the wrong record.
                Delete(static_cast<unsigned long>(i), 0);
                Delete(pos, 0);
                deletedR = deletedE = true;
            } else if ((r->actionFlags & create) && (e->actionFlags & drop)) {
                // A create after a drop rebuilds the index; a dropped and re-created extent needs
                // nothing.
                if (!(r->actionFlags & OdUPDATE_EXTENT)) {
                    r->actionFlags = rebuild;
                } else {
                    Delete(static_cast<unsigned long>(i), 0);
                    deletedR = true;
                }
                Delete(pos, 0);
                deletedE = true;
            } else if ((r->actionFlags & create) && (e->actionFlags & create)) {
                Delete(pos, 0);
                deletedE = true;
            }
        }
        if (!deletedR && !deletedE) {
            --i;  // nothing matched: on to the record before
            continue;
        }
        // r's position: one lower when an earlier record went, and one lower again when r went.
        int64_t next = i;
        if (deletedE) --next;
        if (deletedR) --next;
        const int64_t last = static_cast<int64_t>(GetNum()) - 1;
        // When only the earlier record went, this is r's new position, so r is compared again with
        // what remains before it.
        i = next < last ? next : last;
    }
    return 0;
}
