// Basic containers: the insertion-ordered red-black tree, the list and the array.
#include <odcore/odbsarray.h>
#include <odcore/odbslist.h>
#include <odcore/odbstree.h>

#include <odbasics/odmempool.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Black height of a subtree; -1 when a red node has a red child or the heights differ.
int BlackHeight(const OdBasicTree& tree, const OdBTNode* node) {
    // The sentinel stands in for each missing child and counts as one black level, so a lone black
    // root gives 1 + 1 = 2. Valid trees therefore give a result above 0, which is what the tests
    // check.
    if (node == tree.GetSentinel()) return 1;
    // Colour 0 is red and 1 is black. The children can be read without a null check because a
    // leaf's children are the sentinel, which must itself not be red or each red leaf would fail
    // here.
    if (node->colour == 0 && (node->left->colour == 0 || node->right->colour == 0)) return -1;
    const int l = BlackHeight(tree, node->left);
    const int r = BlackHeight(tree, node->right);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (node->colour == 1 ? 1 : 0);
}

// Appends in the steps the containers expect: PrepareInsert with a null position yields room for
// the element, the value is written there, then PostInsert and IncrLength finish the job. When
// PrepareInsert fails, its code is returned before anything is written or counted.
int Insert(OdBasicContainer& c, int32_t value) {
    void* element = nullptr;
    OdBasicNode* node = nullptr;
    int rc = c.PrepareInsert(element, node, nullptr);
    if (rc != 0) return rc;
    *static_cast<int32_t*>(element) = value;
    c.PostInsert(node);
    c.IncrLength(1);
    return 0;
}

std::vector<int32_t> Walk(const OdBasicContainer& c) {
    std::vector<int32_t> out;
    // Begin hands over a new iterator that the caller must delete, hence the unique_ptr.
    std::unique_ptr<OdBasicIterator> it(c.Begin());
    for (; it->NotDone(); it->Next()) out.push_back(*static_cast<int32_t*>(it->Current()));
    return out;
}

// Rising values go in at the right end each time, so the third one would form a red chain 1-2-3 if
// the tree did not rebalance.
TEST(BasicTree, KeepsInsertionOrderAndBalance) {
    // Declared before the tree so that it is destroyed after it, as the tree holds a pointer to
    // the pool.
    OdMemPool pool(OdBasicTree::NodeSize(sizeof(int32_t)));
    OdBasicTree tree(&pool);
    for (int32_t v : {1, 2, 3}) {
        ASSERT_EQ(Insert(tree, v), 0);
        EXPECT_EQ(tree.GetRoot()->colour, 1);
        EXPECT_GT(BlackHeight(tree, tree.GetRoot()), 0);
    }
    EXPECT_EQ(Walk(tree), (std::vector<int32_t>{1, 2, 3}));
    std::unique_ptr<OdBasicIterator> it(tree.Begin());
    EXPECT_EQ(it->Reset(), 0);
    EXPECT_FALSE(it->NotDone());  // a tree iterator resets to the end
    // From the end position one step back reaches the last element, 3.
    EXPECT_EQ(it->Prev(), 0);
    EXPECT_EQ(*static_cast<int32_t*>(it->Current()), 3);
    EXPECT_EQ(it->Advance(5), 0);  // stops at the end
    EXPECT_FALSE(it->NotDone());
    tree.Clear();
    tree.Cleanup(1);
}

TEST(BasicTree, ClearReturnsEveryNode) {
    OdMemPool pool(OdBasicTree::NodeSize(sizeof(int32_t)));
    OdBasicTree tree(&pool);
    for (int32_t v = 0; v < 1000; ++v) ASSERT_EQ(Insert(tree, v), 0);
    EXPECT_GT(BlackHeight(tree, tree.GetRoot()), 0);
    std::vector<int32_t> expected(1000);
    for (int32_t v = 0; v < 1000; ++v) expected[v] = v;
    EXPECT_EQ(Walk(tree), expected);
    // Read before the deletions, so it covers the 1000 elements plus the two nodes the tree takes
    // for itself.
    const std::size_t taken = pool.NodesTaken();
    // Remove from the middle too and keep checking the balance.
    for (int i = 0; i < 100; ++i) {
        // The root is an inner node, the harder case for a deletion. AdjustDelete takes it out of
        // the tree and its result, not the root pointer, is what goes to Delete.
        OdBTNode* z = tree.GetRoot();
        tree.Delete(tree.AdjustDelete(z));
        ASSERT_GT(BlackHeight(tree, tree.GetRoot()), 0);
    }
    EXPECT_EQ(tree.GetNum(), 900u);
    EXPECT_EQ(tree.Clear(), 0);
    EXPECT_EQ(tree.GetNum(), 0u);
    // An empty tree is marked by the header pointing to itself on both sides.
    EXPECT_EQ(tree.GetHeader()->left, tree.GetHeader());
    EXPECT_EQ(tree.GetHeader()->right, tree.GetHeader());
    // 100 nodes come back through Delete and 900 through Clear. The sentinel and the header are
    // still held at this point, which is why this is 1000 and not 1002.
    EXPECT_EQ(pool.NodesReturned(), 1000u);
    EXPECT_EQ(taken, 1002u);  // elements, sentinel and header
    tree.Cleanup(1);
}

TEST(BasicTree, UnsupportedOperationsReport) {
    OdMemPool pool(OdBasicTree::NodeSize(sizeof(int32_t)));
    OdBasicTree tree(&pool);
    ASSERT_EQ(Insert(tree, 1), 0);
    std::unique_ptr<OdBasicIterator> a(tree.Begin()), b(tree.End());
    // One element lies between the two positions, yet the tree answers 0, so Difference cannot be
    // used to measure distances in a tree.
    EXPECT_EQ(a->Difference(a.get(), b.get()), 0u);
    // Get gives back the address of the node itself.
    EXPECT_EQ(tree.Get(a->CurrentNode()), static_cast<void*>(a->CurrentNode()));
    tree.Clear();
}

TEST(BasicList, AdvanceDeleteAndReset) {
    OdMemPool pool(OdBasicList::NodeSize(sizeof(int32_t)));
    OdBasicList list(&pool);
    EXPECT_EQ(list.Delete(static_cast<OdBasicNode*>(nullptr)), -1);
    for (int32_t v : {1, 2, 3, 4}) ASSERT_EQ(Insert(list, v), 0);
    std::unique_ptr<OdBasicIterator> it(list.Begin());
    EXPECT_EQ(it->Advance(2), 0);  // two nodes before the end
    // From element 3 the end is two steps away. Overshooting returns 1 and leaves the iterator
    // where it was, whereas the tree iterator returns 0 and stops at the end.
    EXPECT_EQ(it->Advance(3), 1);
    EXPECT_EQ(*static_cast<int32_t*>(it->Current()), 3);
    // A list iterator resets to the first element, unlike that of the tree.
    EXPECT_EQ(it->Reset(), 0);
    EXPECT_TRUE(it->NotDone());
    // A null node means the first element: 1 is removed here, while the same call on the empty
    // list above gave -1.
    EXPECT_EQ(list.Delete(static_cast<OdBasicNode*>(nullptr)), 0);
    EXPECT_EQ(Walk(list), (std::vector<int32_t>{2, 3, 4}));
    // Insert before a position through the iterator form.
    std::unique_ptr<OdBasicIterator> pos(list.Begin());
    void* element = nullptr;
    OdBasicIterator* made = nullptr;
    // This form returns a new iterator in place of a node, and the caller deletes it. The position
    // is the first element, so 9 lands in front of 2.
    ASSERT_EQ(list.PrepareInsert(element, made, pos.get()), 0);
    *static_cast<int32_t*>(element) = 9;
    delete made;
    EXPECT_EQ(Walk(list), (std::vector<int32_t>{9, 2, 3, 4}));
    list.Clear();
    EXPECT_EQ(list.GetNum(), 0u);
}

TEST(BasicArray, GrowthInsertAndDifference) {
    OdBasicArray array(100, 0);
    ASSERT_EQ(array.AllocateBuffer(0), 0);
    // 4096 / 100 leaves room for 40 whole elements, or 4000 bytes. The next allocation doubles the
    // element count to 80, though 8192 bytes would hold 81.
    EXPECT_EQ(array.GetCapacity() * 100, 4000u);
    // Taken before the second allocation so that it can name the first buffer to DeallocateBuffer
    // afterwards.
    std::unique_ptr<OdBasicIterator> old(array.Begin());
    ASSERT_EQ(array.AllocateBuffer(0), 0);
    EXPECT_EQ(array.GetCapacity() * 100, 8000u);
    array.DeallocateBuffer(old.get());

    OdBasicArray ints(sizeof(int32_t), 4);
    EXPECT_EQ(ints.GetCapacity(), 1024u);
    for (int32_t v = 0; v < 5; ++v) ASSERT_EQ(Insert(ints, v), 0);
    EXPECT_EQ(ints.GetNum(), 5u);
    void* element = nullptr;
    OdBasicNode* node = nullptr;
    // The array refuses an insert at its first element with 1; the appends above pass a null
    // position.
    EXPECT_EQ(ints.PrepareInsert(element, node, reinterpret_cast<OdBasicNode*>(ints.GetStart())), 1);
    std::unique_ptr<OdBasicIterator> a(ints.Begin()), b(ints.Begin());
    EXPECT_EQ(b->Advance(3), 0);
    EXPECT_EQ(a->Difference(a.get(), b.get()), 3u);
    // The distance is the same in both directions, so the order of the arguments does not show in
    // the result.
    EXPECT_EQ(a->Difference(b.get(), a.get()), 3u);
    EXPECT_EQ(b->Advance(3), 1);  // past the used end: undone

    // One element of 4096 bytes fills the buffer, and the second append is refused with 2.
    OdBasicArray full(4096, 1);
    ASSERT_EQ(Insert(full, 1), 0);
    EXPECT_EQ(full.PrepareInsert(element, node, nullptr), 2);
}

TEST(BasicArray, ExpectedSizeKeepsTheElementsHeld) {
    struct Case {
        const char* name;
        uint32_t held;      // elements appended before the size is announced
        uint32_t expected;  // the size announced
        bool moves;         // a larger buffer is needed
    };
    const Case cases[] = {
        {"empty, within the first page", 0, 10, false},
        {"empty, beyond the first page", 0, 5000, true},
        {"held, within the capacity", 7, 1000, false},
        {"held, beyond the capacity", 1024, 3000, true},
        {"held, smaller than held", 9, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdBasicArray array(sizeof(int32_t), 1);  // capacity 1024
        for (uint32_t v = 0; v < c.held; ++v) ASSERT_EQ(Insert(array, static_cast<int32_t>(v)), 0);
        // Comparing the start address before and after tells whether the elements were moved to
        // another buffer.
        const unsigned char* before = array.GetStart();
        ASSERT_EQ(array.SetExpectedSize(c.expected), 0);
        EXPECT_EQ(array.GetStart() != before, c.moves);
        EXPECT_GE(array.GetCapacity(), c.expected);
        std::vector<int32_t> values(c.held);
        for (uint32_t v = 0; v < c.held; ++v) values[v] = static_cast<int32_t>(v);
        // Values must survive both a move and a size below the number held: with 9 held and 3
        // announced, all 9 remain and the append loop below does not run.
        EXPECT_EQ(Walk(array), values);
        // The announced room takes appends up to the expected size.
        for (uint32_t v = c.held; v < c.expected; ++v)
            ASSERT_EQ(Insert(array, static_cast<int32_t>(v)), 0) << v;
    }
}

}  // namespace
