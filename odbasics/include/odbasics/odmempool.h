// A pool of fixed-size nodes handed out from 4,096-byte buffers. Returned nodes are recycled
// first; memory goes back to the heap only with DeallocateBuffers (or the destructor). No lock:
// owners serialise.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstddef>
#include <cstdint>

class ODBASICS_EXPORT OdMemPool {
public:
    // Bytes a buffer is sized for; it holds that divided by the node size, at least one node.
    static constexpr std::size_t BufferBytes = 4096;

    explicit OdMemPool(std::size_t nodeSize);
    // Frees what DeallocateBuffers would free.
    ~OdMemPool();

    // A node's address: a returned node first, else the next node of the newest buffer, else the
    // first node of a new buffer. Null only when the heap is exhausted.
    void* GetNode();
    // Gives a node back for reuse.
    void PutNode(void* node);
    // Allocates a further buffer and makes it the newest.
    void AddNewBuffer();
    // Frees every buffer and free-list cell; nodes handed out become invalid. Returns 0.
    int DeallocateBuffers();

    std::size_t GetNodeSize() const { return nodeSize; }
    std::size_t NodesPerBuffer() const;

    // Statistics; they only count.
    std::size_t BuffersAllocated() const { return buffersAllocated; }
    std::size_t BuffersFreed() const { return buffersFreed; }
    std::size_t NodesTaken() const { return nodesTaken; }
    std::size_t NodesReturned() const { return nodesReturned; }

    OdMemPool(const OdMemPool&) = delete;
    OdMemPool& operator=(const OdMemPool&) = delete;

private:
    struct Cell {
        Cell* next;
        void* block;
    };

    Cell* bufferList = nullptr;  // one cell per buffer, newest first
    Cell* freeList = nullptr;    // one cell per returned node
    char* current = nullptr;     // node handed out last from the newest buffer
    char* last = nullptr;        // last node of the newest buffer
    std::size_t nodeSize;
    std::size_t buffersAllocated = 0;
    std::size_t buffersFreed = 0;
    std::size_t nodesTaken = 0;
    std::size_t nodesReturned = 0;
};
