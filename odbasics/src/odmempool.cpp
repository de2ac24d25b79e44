// Node pool over 4,096-byte buffers.

#include <odbasics/odmempool.h>
#include <odbasics/oderror.h>

#include <cstdlib>
#include <new>

// Hands out fixed-size nodes cut from larger malloc buffers. Returned nodes are reused first;
// otherwise a cursor steps through the newest buffer, and another is added once that is used up.
// Buffers are freed only all together, which invalidates every node still held by callers.
OdMemPool::OdMemPool(std::size_t size) : nodeSize(size == 0 ? 1 : size) {}

OdMemPool::~OdMemPool()
{
    DeallocateBuffers();
}

// With 4,096-byte buffers, 24-byte nodes give 170 per buffer; a 5,000-byte node gets a buffer of
// its own.
std::size_t OdMemPool::NodesPerBuffer() const
{
    std::size_t n = BufferBytes / nodeSize;
    return n == 0 ? 1 : n;
}

void OdMemPool::AddNewBuffer()
{
    const std::size_t nodes = NodesPerBuffer();
    const std::size_t bytes = nodes * nodeSize;
    Cell* cell = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    char* buffer = static_cast<char*>(std::malloc(bytes));
    if (!cell || !buffer) {
        std::free(cell);
        std::free(buffer);
        OdCallMemoryHandler(static_cast<unsigned long>(bytes));
        return;
    }
    cell->block = buffer;
    cell->next = bufferList;
    bufferList = cell;
    current = buffer;
    // Start of the final node, not the end of the buffer: 4,056 bytes in for 170 nodes of 24.
    last = buffer + (nodes - 1) * nodeSize;
    ++buffersAllocated;
}

void* OdMemPool::GetNode()
{
    ++nodesTaken;
    if (freeList) {
        Cell* cell = freeList;
        freeList = cell->next;
        void* node = cell->block;
        std::free(cell);
        return node;
    }
    // current is the node handed out last, so equality means none is left. Both are null after
    // DeallocateBuffers, which makes the next call allocate.
    if (current == last) {
        char* before = current;
        AddNewBuffer();
        if (current == before) {  // the heap is exhausted
            --nodesTaken;
            return nullptr;
        }
        return current;
    }
    current += nodeSize;
    return current;
}

void OdMemPool::PutNode(void* node)
{
    if (!node)
        return;
    Cell* cell = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    if (!cell) {
        // Without a cell the node cannot be remembered; it stays in its buffer until
        // DeallocateBuffers.
        OdCallMemoryHandler(static_cast<unsigned long>(sizeof(Cell)));
        return;
    }
    ++nodesReturned;
    cell->block = node;
    cell->next = freeList;
    freeList = cell;
}

int OdMemPool::DeallocateBuffers()
{
    while (bufferList) {
        Cell* cell = bufferList;
        bufferList = cell->next;
        std::free(cell->block);
        std::free(cell);
        ++buffersFreed;
    }
    // Only the cells are freed; their nodes lay in the buffers released above.
    while (freeList) {
        Cell* cell = freeList;
        freeList = cell->next;
        std::free(cell);
    }
    current = nullptr;
    last = nullptr;
    return 0;
}
