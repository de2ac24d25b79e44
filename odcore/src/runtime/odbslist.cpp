/*
 * Keeps elements in a circular, doubly linked ring of pool records closed by a header record that
 * holds no element. An empty list is a header linked to itself, and End is the header, so
 * inserting and unlinking need no special case at either end. Init must have built the header from
 * a pool before PrepareInsert can succeed. A record carries its links first and the element's
 * bytes behind them, RecordSize bytes in.
 */
#include <odcore/odbslist.h>

#include "odpoolrecord_p.h"

#include <odbasics/oderror.h>
#include <odbasics/odmempool.h>

#include <cstring>
#include <new>
#include <utility>

OdBLNode::~OdBLNode() = default;

OdBasicList::OdBasicList(OdMemPool* pool) {
    kind = OdBC_LIST;
    Init(pool);
}

OdBasicList::~OdBasicList() { Cleanup(); }

void OdBasicList::Init(OdMemPool* newPool) {
    if (!pool) pool = newPool;
    // Nodes smaller than RecordSize could not hold the links, so no header is built and inserts
    // return -1. The check also keeps nodeSize - RecordSize from wrapping in PrepareInsert.
    if (pool && !header && pool->GetNodeSize() >= RecordSize) {
        nodeSize = static_cast<uint32_t>(pool->GetNodeSize());
        header = NewPoolRecord<OdBLNode>(pool);
        if (!header) return;
        header->next = header;
        header->previous = header;
    }
}

void OdBasicList::Cleanup() {
    if (header && pool) {
        header->~OdBLNode();
        pool->PutNode(header);
    }
    header = nullptr;
    pool = nullptr;
}

int OdBasicList::PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) {
    if (!header || !pool) return -1;
    OdBLNode* record = NewPoolRecord<OdBLNode>(pool);
    if (!record) return -1;
    // The record is linked before the position; with none it goes before the header, which is the
    // end. For H, A, B and position B the ring becomes H, A, new, B.
    OdBLNode* at = position ? static_cast<OdBLNode*>(position) : header;
    record->next = at;
    record->previous = at->previous;
    at->previous->next = record;
    at->previous = record;
    record->element = reinterpret_cast<unsigned char*>(record) + RecordSize;
    std::memset(record->element, 0, nodeSize - RecordSize);
    ++count;
    element = record->element;
    node = record;
    return 0;
}

int OdBasicList::Delete(OdBasicNode* node) {
    if (!header) return -1;
    // Null means the first element. Clear repeats this call until only the header is left and the
    // -1 ends its loop.
    OdBLNode* gone = node ? static_cast<OdBLNode*>(node) : header->next;
    if (gone == header) return -1;
    gone->previous->next = gone->next;
    gone->next->previous = gone->previous;
    gone->~OdBLNode();
    pool->PutNode(gone);
    if (count) --count;
    return 0;
}

void* OdBasicList::Get(OdBasicNode* node) const {
    if (node) return static_cast<OdBLNode*>(node)->element;
    if (!header || header->next == header) return nullptr;
    return header->next->element;
}

int OdBasicList::Clear() {
    while (Delete(static_cast<OdBasicNode*>(nullptr)) == 0) {
    }
    return 0;
}

OdBasicIterator* OdBasicList::Begin() const {
    return new (std::nothrow) OdBLIterator(this, header ? header->next : nullptr);
}

OdBasicIterator* OdBasicList::End() const { return new (std::nothrow) OdBLIterator(this, header); }

OdBasicIterator* OdBasicList::IteratorAt(OdBasicNode* node) const {
    return new (std::nothrow) OdBLIterator(this, static_cast<OdBLNode*>(node));
}

void OdBasicList::Swap(OdBasicList& other) {
    std::swap(header, other.header);
    std::swap(nodeSize, other.nodeSize);
    std::swap(count, other.count);
    std::swap(pool, other.pool);
}

// Moves the records from first up to, but not including, last so that they stand before pos, which
// must lie outside that range. In the ring H, A, B, C, D, moving C up to H before A gives H, C, D,
// A, B.
void OdBasicList::Transfer(OdBasicNode* position, OdBasicNode* firstNode, OdBasicNode* lastNode) {
    auto* pos = static_cast<OdBLNode*>(position);
    auto* first = static_cast<OdBLNode*>(firstNode);
    auto* last = static_cast<OdBLNode*>(lastNode);
    if (!pos || !first || !last || first == last || pos == last) return;
    // The next links are reached through the old previous links, so they must be written before
    // those change.
    last->previous->next = pos;
    first->previous->next = last;
    pos->previous->next = first;
    OdBLNode* tmp = pos->previous;
    pos->previous = last->previous;
    last->previous = first->previous;
    first->previous = tmp;
}

// ---- iterator ----------------------------------------------------------------------------------

int OdBLIterator::Next() {
    if (!node || node == list->GetHeader()) return 1;
    node = node->next;
    return 0;
}

int OdBLIterator::Prev() {
    OdBLNode* header = list->GetHeader();
    if (!node || !header || node == header->next) return 1;
    node = node->previous;
    return 0;
}

int OdBLIterator::Reset() {
    if (!list || !list->GetHeader()) return 1;
    node = list->GetHeader()->next;
    return 0;
}

void* OdBLIterator::Current() const {
    return node && node != list->GetHeader() ? node->element : nullptr;
}

bool OdBLIterator::NotDone() const {
    if (!list) return true;
    return node != list->GetHeader();
}

int OdBLIterator::Advance(long n) {
    OdBLNode* header = list->GetHeader();
    // The move is all or nothing: with two elements, 2 steps from the first reach the header and
    // return 0, while 3 put the old node back and return 1.
    OdBLNode* saved = node;
    if (!node || !header) return 1;
    if (n >= 0) {
        for (long i = 0; i < n; ++i) {
            if (node == header) {
                node = saved;
                return 1;
            }
            node = node->next;
        }
    } else {
        for (long i = 0; i < -n; ++i) {
            if (node == header->next) {
                node = saved;
                return 1;
            }
            node = node->previous;
        }
    }
    return 0;
}

uint32_t OdBLIterator::Difference(OdBasicIterator*, OdBasicIterator*) {
    ODAX_assert("0", "src/odbslist", 99);
    return 0;
}

OdBasicIterator* OdBLIterator::Clone() const { return new (std::nothrow) OdBLIterator(list, node); }

OdBasicContainer* OdBLIterator::AssociatedContainer() const {
    return const_cast<OdBasicList*>(list);
}
