/*
 * Keeps pool records in a red-black tree whose order comes from where they are linked in; no
 * elements are compared. The header holds the root in parent, the first node in left and the last
 * in right, and is also the End position, while the sentinel stands for a missing child. Inserting
 * takes two calls: PrepareInsert creates the record and remembers its parent, and PostInsert links
 * it and rebalances. Removing also takes two: AdjustDelete unlinks a record, then Delete returns
 * it to the pool.
 */
#include <odcore/odbstree.h>

#include "odpoolrecord_p.h"

#include <odbasics/oderror.h>
#include <odbasics/odmempool.h>

#include <cstring>
#include <new>
#include <utility>

namespace {
constexpr int32_t kRed = 0;
constexpr int32_t kBlack = 1;
}  // namespace

OdBTNode::~OdBTNode() = default;

OdBasicTree::OdBasicTree(OdMemPool* pool) {
    kind = OdBC_TREE;
    Init(pool);
}

OdBasicTree::~OdBasicTree() { Cleanup(0); }

OdBTNode* OdBasicTree::NewRecord() {
    if (!pool || pool->GetNodeSize() < RecordSize) return nullptr;
    return NewPoolRecord<OdBTNode>(pool);
}

void OdBasicTree::Init(OdMemPool* newPool) {
    if (!pool) pool = newPool;
    if (pool && !header) {
        nodeSize = static_cast<uint32_t>(pool->GetNodeSize());
        if (!sentinel) sentinel = NewRecord();  // black, links and element null
        if (!sentinel) return;
        header = NewRecord();
        if (!header) return;
        header->colour = kRed;
        // The sentinel as root and a header linked to itself mean an empty tree. AdjustDelete
        // comes back to this state after the last node, and Clear stops on it.
        header->parent = sentinel;
        header->left = header;
        header->right = header;
    }
}

void OdBasicTree::Cleanup(int all) {
    if (header && pool) {
        header->~OdBTNode();
        pool->PutNode(header);
    }
    header = nullptr;
    if (all) {
        if (sentinel && pool) {
            sentinel->~OdBTNode();
            pool->PutNode(sentinel);
        }
        sentinel = nullptr;
        pool = nullptr;
    }
}

// The position is not used: the walk to the right finds the last node, so the record goes to the
// end. It is counted but not linked yet, so PostInsert must follow before another PrepareInsert
// overwrites the pending parent.
int OdBasicTree::PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode*) {
    if (!header) return -1;
    OdBTNode* y = header;
    OdBTNode* x = header->parent;
    while (x != sentinel) {
        y = x;
        x = x->right;
    }
    OdBTNode* record = NewRecord();
    if (!record) return -1;
    pendingParent = y;
    pendingSentinel = x;
    pendingInsert = 1;
    record->colour = kBlack;
    record->element = reinterpret_cast<unsigned char*>(record) + RecordSize;
    std::memset(record->element, 0, nodeSize - RecordSize);
    ++count;
    element = record->element;
    node = record;
    return 0;
}

int OdBasicTree::PostInsert(OdBasicNode* node) {
    if (!pendingInsert || !node) return 0;
    pendingInsert = 0;
    AdjustInsert(pendingSentinel, pendingParent, static_cast<OdBTNode*>(node), 0);
    return 0;
}

// Lifts the right child y into x's place and hands y's left subtree to x, which keeps the in-order
// sequence. x must have a real right child.
void OdBasicTree::RotateLeft(OdBTNode* x) {
    OdBTNode* y = x->right;
    x->right = y->left;
    // The sentinel is shared by all missing children, so its parent link is left alone.
    if (y->left != sentinel) y->left->parent = x;
    y->parent = x->parent;
    if (x == header->parent)
        header->parent = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void OdBasicTree::RotateRight(OdBTNode* x) {
    OdBTNode* y = x->left;
    x->left = y->right;
    if (y->right != sentinel) y->right->parent = x;
    y->parent = x->parent;
    if (x == header->parent)
        header->parent = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

// Hangs z on the left if y is the header, x is a real node or left is set, otherwise on the right,
// then repairs the colours. Appending 1, 2, 3 puts red 3 under red 2, so 2 turns black, 1 turns
// red and RotateLeft makes 2 the root. Appending 4 finds red 1 as uncle: 1 and 3 turn black, and 2
// turns red until the last step blackens it.
OdBTNode* OdBasicTree::AdjustInsert(OdBTNode* x, OdBTNode* y, OdBTNode* z, int left) {
    if (y == header || x != sentinel || left) {
        y->left = z;
        if (y == header) {
            header->parent = z;
            header->right = z;
        } else if (y == header->left) {
            header->left = z;
        }
    } else {
        y->right = z;
        if (y == header->right) header->right = z;
    }
    z->parent = y;
    z->left = sentinel;
    z->right = sentinel;
    z->colour = kRed;

    OdBTNode* n = z;
    // A red parent cannot be the root, which is black between calls, so grand is a real node.
    while (n != header->parent && n->parent->colour == kRed) {
        OdBTNode* parent = n->parent;
        OdBTNode* grand = parent->parent;
        if (parent == grand->left) {
            OdBTNode* uncle = grand->right;
            if (uncle != sentinel && uncle->colour == kRed) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                n = grand;
            } else {
                // An inner child is first rotated to the outside; otherwise the next rotation
                // would leave two reds adjacent.
                if (n == parent->right) {
                    n = parent;
                    RotateLeft(n);
                }
                n->parent->colour = kBlack;
                n->parent->parent->colour = kRed;
                RotateRight(n->parent->parent);
            }
        } else {
            OdBTNode* uncle = grand->left;
            if (uncle != sentinel && uncle->colour == kRed) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                n = grand;
            } else {
                if (n == parent->left) {
                    n = parent;
                    RotateRight(n);
                }
                n->parent->colour = kBlack;
                n->parent->parent->colour = kRed;
                RotateLeft(n->parent->parent);
            }
        }
    }
    // Recolouring can leave the root red. Blackening it adds one to each path, so the balance
    // holds.
    header->parent->colour = kBlack;
    return z;
}

OdBTNode* OdBasicTree::minimum(OdBTNode* node, const OdBasicTree* tree) {
    while (node->left != tree->sentinel) node = node->left;
    return node;
}

OdBTNode* OdBasicTree::maximum(OdBTNode* node, const OdBasicTree* tree) {
    while (node->right != tree->sentinel) node = node->right;
    return node;
}

void OdBasicTree::SwapColors(OdBTNode*& a, OdBTNode*& b) {
    const int32_t c = a->colour;
    a->colour = b->colour;
    b->colour = c;
}

void OdBasicTree::SwapNodes(OdBTNode*& a, OdBTNode*& b) {
    OdBTNode* t = a;
    a = b;
    b = t;
}

// Unlinks z, rebalances and returns z, still to be released with Delete. Elements are not copied
// between records, so the addresses of the others stay good. Take 1 from a tree with root 2, black
// 1 and 3, and red 4 under 3: the left side is one black short, so 4 turns black and RotateLeft
// makes 3 the root over 2 and 4.
OdBTNode* OdBasicTree::AdjustDelete(OdBTNode* z) {
    OdBTNode*& root = header->parent;
    OdBTNode*& leftmost = header->left;
    OdBTNode*& rightmost = header->right;
    OdBTNode* y = z;
    OdBTNode* x = sentinel;
    // x may be the sentinel, which records no parent, so the parent is tracked separately.
    OdBTNode* xParent = nullptr;
    if (y->left == sentinel) {
        x = y->right;
    } else if (y->right == sentinel) {
        x = y->left;
    } else {
        y = minimum(y->right, this);
        x = y->right;
    }
    if (y != z) {
        // y takes z's place in the tree, with z's colour; z is then the node to release.
        z->left->parent = y;
        y->left = z->left;
        if (y != z->right) {
            xParent = y->parent;
            if (x != sentinel) x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        if (root == z)
            root = y;
        else if (z->parent->left == z)
            z->parent->left = y;
        else
            z->parent->right = y;
        y->parent = z->parent;
        // The colours trade places too, so after the pointer swap y->colour is the colour the tree
        // really lost.
        SwapColors(y, z);
        SwapNodes(y, z);
    } else {
        xParent = y->parent;
        if (x != sentinel) x->parent = y->parent;
        if (root == z)
            root = x;
        else if (z->parent->left == z)
            z->parent->left = x;
        else
            z->parent->right = x;
        // A leftmost z has no left child. Without a right child its parent is next, and for the
        // last node that is the header, which gives the empty state again.
        if (leftmost == z) leftmost = z->right == sentinel ? z->parent : minimum(x, this);
        if (rightmost == z) rightmost = z->left == sentinel ? z->parent : maximum(x, this);
    }
    // Losing a red node leaves the black counts alone. After a black one, the paths through x are
    // one short until a red node is blackened or the shortage reaches the root.
    if (y->colour != kRed) {
        while (x != root && (x == sentinel || x->colour == kBlack)) {
            if (x == xParent->left) {
                OdBTNode* w = xParent->right;
                // The sibling w is a real node because its side holds at least one more black. A
                // red w is rotated up so that x gets a black sibling.
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    RotateLeft(xParent);
                    w = xParent->right;
                }
                if ((w->left == sentinel || w->left->colour == kBlack) &&
                    (w->right == sentinel || w->right->colour == kBlack)) {
                    // Reddening w makes both sides equally short, so the shortage moves up to the
                    // parent.
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    // The final rotation needs a red child on w's outer side, so a red inner one
                    // is rotated there first.
                    if (w->right == sentinel || w->right->colour == kBlack) {
                        if (w->left != sentinel) w->left->colour = kBlack;
                        w->colour = kRed;
                        RotateRight(w);
                        w = xParent->right;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    if (w->right != sentinel) w->right->colour = kBlack;
                    RotateLeft(xParent);
                    break;
                }
            } else {
                OdBTNode* w = xParent->left;
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    RotateRight(xParent);
                    w = xParent->left;
                }
                if ((w->right == sentinel || w->right->colour == kBlack) &&
                    (w->left == sentinel || w->left->colour == kBlack)) {
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    if (w->left == sentinel || w->left->colour == kBlack) {
                        if (w->right != sentinel) w->right->colour = kBlack;
                        w->colour = kRed;
                        RotateLeft(w);
                        w = xParent->left;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    if (w->left != sentinel) w->left->colour = kBlack;
                    RotateRight(xParent);
                    break;
                }
            }
        }
        if (x != sentinel) x->colour = kBlack;
    }
    return y;
}

// Only releases the record. It must already be unlinked by AdjustDelete, as in Clear, or its
// neighbours would keep pointing at it.
int OdBasicTree::Delete(OdBasicNode* node) {
    if (!node || !pool) return -1;
    auto* record = static_cast<OdBTNode*>(node);
    record->~OdBTNode();
    pool->PutNode(record);
    if (count) --count;
    return 0;
}

void* OdBasicTree::Get(OdBasicNode* node) const {
    ODAX_assert("0", "src/odbstree", 337);
    return node;
}

int OdBasicTree::Clear() {
    while (header && header->left != header) {
        OdBTNode* gone = AdjustDelete(header->left);
        Delete(gone);
    }
    return 0;
}

OdBasicIterator* OdBasicTree::Begin() const {
    return new (std::nothrow) OdBTIterator(this, header ? header->left : nullptr);
}

OdBasicIterator* OdBasicTree::End() const { return new (std::nothrow) OdBTIterator(this, header); }

OdBasicIterator* OdBasicTree::IteratorAt(OdBasicNode* node) const {
    return new (std::nothrow) OdBTIterator(this, static_cast<OdBTNode*>(node));
}

void OdBasicTree::Swap(OdBasicTree& other) {
    // The nodes' links end in their own sentinel, so it has to move with the header. Pending
    // insert state stays behind, so a swap must not fall between PrepareInsert and PostInsert.
    std::swap(sentinel, other.sentinel);
    std::swap(header, other.header);
    std::swap(nodeSize, other.nodeSize);
    std::swap(count, other.count);
    std::swap(pool, other.pool);
}

// ---- iterator ----------------------------------------------------------------------------------

int OdBTIterator::Next() {
    OdBTNode* header = tree->GetHeader();
    OdBTNode* nil = tree->GetSentinel();
    if (!node || node == header) return 1;
    if (node->right != nil) {
        node = node->right;
        while (node->left != nil) node = node->left;
    } else {
        OdBTNode* y = node->parent;
        while (node == y->right) {
            node = y;
            y = y->parent;
        }
        // When the root is also the last node, the climb passes through the header and y ends up
        // at the root again. node is then already the header, and stepping to y would restart the
        // walk.
        if (node->right != y) node = y;
    }
    return 0;
}

int OdBTIterator::Prev() {
    OdBTNode* header = tree->GetHeader();
    OdBTNode* nil = tree->GetSentinel();
    if (!node || !header || node == header->left) return 1;
    if (node == header) {
        node = header->right;
    } else if (node->left != nil) {
        node = node->left;
        while (node->right != nil) node = node->right;
    } else {
        OdBTNode* y = node->parent;
        while (node == y->left) {
            node = y;
            y = y->parent;
        }
        node = y;
    }
    return 0;
}

int OdBTIterator::Reset() {
    if (!tree || !tree->GetHeader()) return 1;
    node = tree->GetHeader();
    return 0;
}

void* OdBTIterator::Current() const {
    return node && node != tree->GetHeader() ? node->element : nullptr;
}

bool OdBTIterator::NotDone() const { return node != tree->GetHeader(); }

// Stops at either end and still returns 0, unlike the list: 5 steps from the first of 3 nodes end
// on the header.
int OdBTIterator::Advance(long n) {
    if (n > 0) {
        for (long i = 0; i < n; ++i)
            if (Next() != 0) break;
    } else {
        for (long i = 0; i < -n; ++i)
            if (Prev() != 0) break;
    }
    return 0;
}

uint32_t OdBTIterator::Difference(OdBasicIterator*, OdBasicIterator*) {
    ODAX_assert("0", "src/odbstree", 135);
    return 0;
}

OdBasicIterator* OdBTIterator::Clone() const { return new (std::nothrow) OdBTIterator(tree, node); }

OdBasicContainer* OdBTIterator::AssociatedContainer() const {
    return const_cast<OdBasicTree*>(tree);
}
