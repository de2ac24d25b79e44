// The kernel's persistent classes a new stored dictionary describes, in the order it adds them:
// classes from their compiled class records (identity, base, persistent members; the classes'
// behaviour is elsewhere), lazy-reference types and set types, and the index descriptions of the
// property classes.
#pragma once

#include <odcore/odmeta.h>

#include <cstdint>

enum class OdKernelClassKind { Record, OnDemand, OnDemandSet, PersClassSet };

struct OdKernelClassRow {
    OdKernelClassKind kind;
    const char* typeName;
    uint16_t classNumber;
    // Record rows: the compiled class record; other rows: null.
    const OdStaticClassDesc* record;
    // Lazy references and sets: the referenced or element type.
    const char* linkName;
    int32_t setType;  // 1 the OdCSet kind, 2 the OdLSet kind; 0 for the others
    // Index descriptions: up to two names of OdKernelIndexes.
    const char* indexes[2];
};

// The 28 rows in their order (OdObject .. OdPersistentWorkspaceIndirectCSet).
const OdKernelClassRow* OdKernelClassRows(int& count);

// The index descriptions the rows name: index name, member, class named in the index.
struct OdKernelIndex {
    const char* indexName;
    const char* member;
    const char* className;
};
const OdKernelIndex* OdFindKernelIndex(const char* indexName);
