// Private helper of the node-pool containers (basic list and tree): a node record built at the
// start of a pool node.
#pragma once

#include <odbasics/odmempool.h>

#include <cstdint>
#include <new>

// A default-built record in a fresh pool node, or null when the pool gives no node or one that is
// not aligned for the record (that node goes back to the pool).
template <class Record>
Record* NewPoolRecord(OdMemPool* pool) {
    void* memory = pool->GetNode();
    if (!memory) return nullptr;
    if (reinterpret_cast<uintptr_t>(memory) % alignof(Record) != 0) {
        pool->PutNode(memory);
        return nullptr;
    }
    return new (memory) Record();
}
