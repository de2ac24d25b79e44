// Sub-query elements on stored objects: the objects that the references of a stored record name,
// judged against the element's sub-tree one by one through the object comparison.
#pragma once

#include <cstdint>

class OdQTBufCmpArgs;
class OdSubClassElem;

// Reads count references from the arguments' member buffer at its current position and judges
// the object of each one that passes the element's class test (the sub-query's class or a class
// derived from it, by class number) with OdMgr::CompareObject on the element's sub-tree; other
// references and null references are passed over without any read. Without sub-tree every
// passing reference matches. The answer follows the element's count condition (any match without
// one). status: 0; the first warning of the referenced objects' comparisons (2017 a deleted
// referent, 2201 another database's); -2016 for a record cut short; a negative error of a
// comparison, which ends the walk (answer 0).
int16_t OdCompareReferencedObjects(OdSubClassElem* element, OdQTBufCmpArgs* args, uint32_t count,
                                   int& status);
