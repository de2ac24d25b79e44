// Sub-query elements on stored objects: the objects that the references of a stored record name,
// judged against the element's sub-tree one by one through the object comparison, or looked up
// among the matches the referenced class's indexes gave before a pass over a whole extent.
#pragma once

#include <cstdint>

class OdBase;
class OdQTBufCmpArgs;
class OdQTElem;
class OdSubClassElem;

// Before a pass that judges every one of records objects against root: each sub-query element
// over references (not over an embedded class member) whose sub-tree an index of the referenced
// class answers, and whose estimate is at most kReferentMatchesPerRecord matches a record, runs
// its sub-tree once as a query over the sub-query class's bucket and keeps the identities found
// as the element's knownMatches. The referenced class must be readable as a whole (rights that
// depend on an object's content would leave objects out that the comparison reads). A query that
// fails or warns keeps nothing: the element reads its referents as before. Nothing is gathered
// inside a transaction of the database, whose stored changes the indexes may not show yet.
// Sub-queries inside a sub-tree are left to the referenced class's query.
void OdGatherReferentMatches(OdBase* base, OdQTElem* root, uint32_t records);
// Drops every element's knownMatches under root.
void OdDropReferentMatches(OdQTElem* root);
inline constexpr uint32_t kReferentMatchesPerRecord = 8;

// Reads count references from the arguments' member buffer at its current position and judges
// the object of each one that passes the element's class test (the sub-query's class or a class
// derived from it, by class number) with OdMgr::CompareObject on the element's sub-tree; other
// references and null references are passed over without any read. Without sub-tree every
// passing reference matches. The answer follows the element's count condition (any match without
// one). status: 0; the first warning of the referenced objects' comparisons (2017 a deleted
// referent, 2201 another database's); -2016 for a record cut short; a negative error of a
// comparison, which ends the walk (answer 0). With knownMatches a reference of this database that
// names the sub-query class itself is judged by its identity alone, unread: a referent deleted
// meanwhile then counts as not matching without the warning 2017. Other references are read.
int16_t OdCompareReferencedObjects(OdSubClassElem* element, OdQTBufCmpArgs* args, uint32_t count,
                                   int& status);
