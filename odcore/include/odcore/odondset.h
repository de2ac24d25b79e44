// The on-demand set: an object set whose element storage holds whole lazy references (OdDIRECT),
// so that its elements stay in the database until they are fetched. Here are its shape, the
// release of its references and its creation by type name; read-ahead windows, the release pass,
// membership tests and set locks of on-demand sets are not part of it yet.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobjset.h>

class OdBase;
class OdString;

class ODCORE_EXPORT OdOnDemandSet : public OdObjectSet {
public:
    // Storage of the set type for whole references, room for capacity of them; with a database
    // the set takes its current transaction's resource.
    explicit OdOnDemandSet(OdSetType type, OdBase* base = nullptr, int capacity = 0);
    // Destroys the references of the element storage (a responsible one gives its target's link
    // count back), then the object set.
    ~OdOnDemandSet() override;
    OdOnDemandSet(const OdOnDemandSet&) = delete;
    OdOnDemandSet& operator=(const OdOnDemandSet&) = delete;

    // A new set of lazy references to the named class of the database's dictionary. A missing
    // reference description className + "OnDemand" is made first, then a missing set description
    // className + "OnDemand" + "CSet"/"LSet"/"HSet" (set type 1 C, 3 H, any other value L with
    // set type 2): each made, linked, prepared and added in memory, never stored. Null on any
    // failure (a description that failed is not added).
    static OdOnDemandSet* Make(OdBase* base, const OdString& className, OdSetType type);

    // ---- queries (src/query/odsetquery.cpp) ----
    // The references whose objects satisfy the query, tested in the bucket of the referenced
    // class (or of the query's class when that is derived from it: then only references of that
    // class family are candidates), are appended as lazy references to the result set, or
    // replace this set's members without one. Arguments, checks and results as
    // OdObjectSet::Query; -2003 when the set's element type names no class; append failures of
    // single references become the warnings 2310, 2201, 2041 or 2017, except -2204 and -2027,
    // which end the appends.
    int Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
              OdWatchSpec* watch) override;
};
