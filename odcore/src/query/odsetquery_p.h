// What the set queries, their in-memory evaluation and the reference-list queries share: the
// console trace, the start every set query makes (checks, receiving set, lock and watch), the
// lock and watch of a receiving set's members, and copying members from one set to another.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

#include <cstdint>
#include <memory>
#include <string>

class OdBase;
class OdBasicQuery;
class OdObjectSet;
class OdQTree;

namespace odsetquery {

// One line to the console stream, followed by an end of line and a flush.
void TraceLine(const std::string& line);
// The caption line, then the tree's printed form.
void TraceTree(const char* caption, OdQTree* tree);
// The count line of a query: "<what>found N results" with a result set, "<what>reduced to N
// results" without.
void TraceCount(const char* what, bool toResultSet, uint32_t count);

// What the start of a set query hands on.
struct QueryStart {
    OdBase* base = nullptr;
    OdObjectSet* receiver = nullptr;           // the result set, or the queried set
    OdLockSpec* lock = nullptr;                // null when none was asked
    std::unique_ptr<OdWatchSpec> watch;        // the query's own copy, or null
    bool empty = false;                        // the queried set is empty: nothing else happens
};

// The checks and preparations of every set query, in this order: a query (-2002), the set's
// database (-2012), the result
// set's database (assigned when it has none) and transaction (-4008), the first member (an empty
// set ends the query with 0 and start.empty), the receiving set, the lock (0x03F7 is none), the
// watch (mode 0 is none; the copy notifies the receiving set), and the exception object's
// ActionStarting (-2000 when it answers non-zero).
int BeginQuery(OdObjectSet& set, OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
               OdWatchSpec* watch, QueryStart& start);

// Appends the members of source to target (each taken without lock or watch and given back);
// the first failing append ends the copy. The source's critical section is entered first.
void CopyMembers(OdObjectSet& source, OdObjectSet& target);

// Locks, then watches, every member of the set with the requests given (either may be null):
// 0 or the first failure.
int LockAndWatchMembers(OdObjectSet& set, OdLockSpec* lock, OdWatchSpec* watch);

}  // namespace odsetquery
