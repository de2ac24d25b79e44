// The deep copy of a set of stored records shared by traffic definitions (their flows) and the
// emission object (its elements): each record of the source set is copied into a new stored
// record of the same database and appended to the target set. Private to nobject.
#pragma once

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

// The lines with which the steps of one copy report their failures.
struct FRecordCopyLines {
    int get;
    int assign;
    int store;
    int append;
};

// Source module of the reports of traffic and emission records.
inline constexpr const char* kTrafficSourceModule = "nobject/trafic";

// Walks source from its start (position (0, start), then (1, current) until a seek answers
// anything but 0, which ends the walk unreported). For each element: typed Get at (0, current);
// a copy made with Record's copy constructor; the copy assigned to the database of the element;
// the element given back; the copy stored with depth 3, appended to target (keeping a link) and
// released. A failed step is reported with ReportDbError (no window, kTrafficSourceModule, its
// line); a copy whose assignment or store failed is released without being appended, and the
// walk goes on with the next element. Records are never leaked: each copy's own hold is given
// back on every path.
template <class Record, class RecordSet>
void DeepCopyRecords(RecordSet& source, RecordSet& target, const FRecordCopyLines& lines,
                     FRecordCopyStore& store) {
    for (int walk = source.Seek(0, OdSTART); walk == 0; walk = source.Seek(1, OdCURRENT)) {
        Record* record = nullptr;
        const int got = source.Get(record, 0, OdCURRENT);
        if (record == nullptr) {
            ReportDbError(nullptr, got, kTrafficSourceModule, lines.get);
            continue;
        }
        auto* copy = new Record(*record);
        const int assigned = store.AssignRecord(*copy, record->GetBase());
        source.Unget(record);
        if (assigned < 0) {
            ReportDbError(nullptr, assigned, kTrafficSourceModule, lines.assign);
            copy->Forget();  // belongs to no database: freed
            continue;
        }
        const int stored = store.StoreRecord(*copy);
        if (stored < 0) {
            ReportDbError(nullptr, stored, kTrafficSourceModule, lines.store);
            copy->Forget();
            continue;
        }
        const int appended = target.Append(copy, 1);
        if (appended < 0) ReportDbError(nullptr, appended, kTrafficSourceModule, lines.append);
        copy->Forget();
    }
}
