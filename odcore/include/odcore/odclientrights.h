// Access rights of the clients of a database on the objects of one class, as the class's bucket
// keeps them: one record per client with the client's three rights bits for the class and,
// when the client's rights depend on an object's content, a chain of rights queries (a query
// tree with the rights bits it grants to the objects it matches). The administration adds a
// client's record when it accumulates the client's rights and removes it when the client
// leaves; the bucket's access test reads them.
//
// Nothing here locks: only the administration changes a bucket's records.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdQTree;
class OdRightsCondition;

// One node of a rights query: the objects that query matches get rights.
class ODCORE_EXPORT OdClientAttrRight {
public:
    // Takes the query tree (may be null).
    OdClientAttrRight(OdQTree* query, uint16_t rights) : query(query), rights(rights) {}
    // Deletes its query tree and the rest of the chain after it.
    ~OdClientAttrRight();
    OdClientAttrRight(const OdClientAttrRight&) = delete;
    OdClientAttrRight& operator=(const OdClientAttrRight&) = delete;

    OdQTree* query;
    uint16_t rights;  // the three rights bits (OdRights) granted on a match
    OdClientAttrRight* next = nullptr;

    // ---- shared conditions of attribute rights (odrights.h, odrights_condition.cpp) ----
    // An entry made from a compiled condition shares it (query is the condition's tree) and
    // drops its use instead of deleting the tree. Takes the caller's use.
    OdClientAttrRight(uint16_t rights, OdRightsCondition* condition);
    OdRightsCondition* condition = nullptr;
};

// The rights of one client on the bucket's class.
class ODCORE_EXPORT OdClientClassRight {
public:
    // Takes the rights query chain (null: the rights do not depend on an object's content).
    // clientKey is the handle of the client that the client's transactions name.
    OdClientClassRight(uint32_t clientKey, uint16_t rights,
                       OdClientAttrRight* rightsQuery = nullptr)
        : rights(rights), rightsQuery(rightsQuery), clientKey(clientKey) {}
    // Deletes the rights query chain.
    ~OdClientClassRight();
    OdClientClassRight(const OdClientClassRight&) = delete;
    OdClientClassRight& operator=(const OdClientClassRight&) = delete;

    OdClientClassRight* next = nullptr;  // list link
    uint16_t rights;                     // the client's three rights bits for the class
    OdClientAttrRight* rightsQuery;      // first node of the chain, or null
    uint32_t clientKey;

    // ---- log-in (odrights.h) ----
    // The class number the record was collected for (0: the root class, every class).
    uint16_t classNumber = 0;
};

// The records of a bucket in the order they were added; owns them.
class ODCORE_EXPORT OdClientRightsList {
public:
    OdClientRightsList() = default;
    ~OdClientRightsList();
    OdClientRightsList(const OdClientRightsList&) = delete;
    OdClientRightsList& operator=(const OdClientRightsList&) = delete;

    // Takes the record at the end.
    void Append(OdClientClassRight* record);
    // The first record of the client, or null.
    OdClientClassRight* Find(uint32_t clientKey) const;
    // Takes the first record of the client out of the list and hands it to the caller; null
    // when there is none.
    OdClientClassRight* Take(uint32_t clientKey);
    OdClientClassRight* First() const { return first; }

private:
    OdClientClassRight* first = nullptr;
};
