// Intrusive lists and the node pool.

#include <odbasics/odlinkedlist.h>
#include <odbasics/odmempool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Exercises two linked lists whose links live inside the items, and a pool that cuts fixed-size
// nodes out of larger buffers. The doubly linked tests read a list back through both link
// directions and compare the values, while this counter, raised by the item destructor, tells
// removal (the caller keeps the item) from deletion (the list destroys it). The simple list has no
// such counter: its tests look at the pointers that removal returns. The pool tests rely on node
// addresses and on the pool's own running totals.
int destroyed = 0;

struct Item : OdLinkedListItem {
    explicit Item(int v) : value(v) {}
    // Overrides a virtual base destructor, so deletion through an OdLinkedListItem pointer is
    // counted too.
    ~Item() override { ++destroyed; }
    int value;
};

std::vector<int> Values(const OdLinkedList& list)
{
    std::vector<int> out;
    for (OdLinkedListItem* i = list.GetHead(); i; i = i->GetNext())
        out.push_back(static_cast<Item*>(i)->value);
    return out;
}

// The backward links mirror the forward ones.
std::vector<int> ValuesBackward(const OdLinkedList& list)
{
    std::vector<int> out;
    // Walks from the tail but inserts at the front, so intact links give the same order as Values
    // and one expected vector serves both.
    for (OdLinkedListItem* i = list.GetTail(); i; i = i->GetPrevious())
        out.insert(out.begin(), static_cast<Item*>(i)->value);
    return out;
}

struct SItem : OdSimpleLinkedListItem {
    explicit SItem(int v) : value(v) {}
    int value;
};

std::vector<int> Values(const OdSimpleLinkedList& list)
{
    std::vector<int> out;
    for (OdSimpleLinkedListItem* i = list.GetHead(); i; i = i->GetNext())
        out.push_back(static_cast<SItem*>(i)->value);
    return out;
}

class LinkedListTest : public ::testing::Test {
protected:
    // The counter is shared by the whole process, so expected totals hold only if it starts from
    // zero in each test.
    void SetUp() override { destroyed = 0; }
};

}  // namespace

TEST_F(LinkedListTest, InsertAppendAndRemoveKeepBothDirections)
{
    OdLinkedList list;
    auto* a = new Item(1);
    auto* b = new Item(2);
    auto* c = new Item(3);
    // Starting with b lets both ends be tested around an existing item: a goes before it, c after
    // it, giving 1, 2, 3.
    list.Append(b);
    list.InsertFirst(a);
    list.Append(c);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ValuesBackward(list), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(list.RemoveItem(b), 0);  // inner item
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(ValuesBackward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(b->GetNext(), nullptr);
    EXPECT_EQ(b->GetPrevious(), nullptr);
    EXPECT_EQ(destroyed, 0);

    list.RemoveFirst();
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    list.RemoveLast();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTail(), nullptr);
    list.RemoveFirst();  // an empty list is left alone
    list.RemoveLast();
    // The items were removed, not deleted, so they belong to the test again and the list's
    // destructor won't free them.
    delete a;
    delete b;
    delete c;
}

TEST_F(LinkedListTest, RemovingTheOnlyItemLeavesHeadAndTailNull)
{
    OdLinkedList list;
    Item only(1);
    list.Append(&only);
    EXPECT_EQ(list.GetHead(), &only);
    EXPECT_EQ(list.GetTail(), &only);
    EXPECT_EQ(list.RemoveItem(&only), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
}

TEST_F(LinkedListTest, ItemOfAnotherListIsNotFound)
{
    OdLinkedList list;
    OdLinkedList other;
    list.Append(new Item(1));
    list.Append(new Item(2));
    auto* stranger = new Item(9);
    other.Append(stranger);
    // The stranger is linked, but into the other list, so non-null links are no proof of
    // membership. A failed DeleteItem must not destroy it either, hence the zero count below.
    EXPECT_EQ(list.RemoveItem(stranger), -502);
    EXPECT_EQ(list.DeleteItem(stranger), -502);
    EXPECT_EQ(list.RemoveItem(nullptr), -502);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(other), (std::vector<int>{9}));
    EXPECT_EQ(destroyed, 0);
}

TEST_F(LinkedListTest, DeleteLastOfTwoLeavesTheFirstAlone)
{
    OdLinkedList list;
    auto* first = new Item(1);
    list.Append(first);
    list.Append(new Item(2));
    list.DeleteLast();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.GetHead(), first);
    EXPECT_EQ(list.GetTail(), first);
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_EQ(first->GetPrevious(), nullptr);
}

TEST_F(LinkedListTest, TheListDestroysItsItems)
{
    {
        OdLinkedList list;
        for (int i = 0; i < 5; ++i)
            list.Append(new Item(i));
        // Two steps from the head of 0, 1, 2, 3, 4 is the item 2. Deleting it and then the head
        // leaves 1, 3, 4 with two destroyed, and Clear brings the total to 5.
        auto* middle = static_cast<Item*>(list.GetHead()->GetNext()->GetNext());
        EXPECT_EQ(list.DeleteItem(middle), 0);
        EXPECT_EQ(destroyed, 1);
        list.DeleteFirst();
        EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 4}));
        list.Clear();
        EXPECT_EQ(destroyed, 5);
        EXPECT_TRUE(list.IsEmpty());
        list.Append(new Item(7));
        list.Append(new Item(8));
    }
    // The items 7 and 8 were still linked when the scope closed, so the list's destructor raises
    // the count from 5 to 7.
    EXPECT_EQ(destroyed, 7);
}

TEST_F(LinkedListTest, DestroyedItemUnlinksFromItsNeighbours)
{
    OdLinkedList list;
    auto* a = new Item(1);
    auto* b = new Item(2);
    auto* c = new Item(3);
    list.Append(a);
    list.Append(b);
    list.Append(c);
    // The item's own destructor must join a and c, or the list would walk into freed memory here
    // and again when it is destroyed.
    delete b;  // by other means than the list
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrevious(), a);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
}

TEST(SimpleLinkedListTest, InsertAppendAndRemove)
{
    OdSimpleLinkedList list;
    // Removal in the simple list returns the item itself, or null when the list is empty or
    // doesn't hold it.
    EXPECT_EQ(list.RemoveFirst(), nullptr);
    EXPECT_EQ(list.RemoveLast(), nullptr);
    SItem a(1), b(2), c(3), d(4);
    list.Append(&b);
    list.InsertFirst(&a);
    list.Append(&c);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.RemoveItem(&d), nullptr);
    EXPECT_EQ(list.RemoveItem(&b), &b);
    EXPECT_EQ(b.GetNext(), nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.RemoveLast(), &c);
    EXPECT_EQ(c.GetNext(), nullptr);
    EXPECT_EQ(list.RemoveItem(&a), &a);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(SimpleLinkedListTest, RemoveLastOfOneItemEmptiesTheList)
{
    OdSimpleLinkedList list;
    SItem only(1);
    list.Append(&only);
    EXPECT_EQ(list.RemoveLast(), &only);
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(MemPoolTest, NodesPerBufferFollowTheNodeSize)
{
    struct Case {
        std::size_t nodeSize;
        std::size_t perBuffer;
    };
    // The counts match 4096 divided by the node size, rounded down, but at least one: 100 gives
    // 40, 3 gives 1365, and 5000 still gets a buffer of its own.
    for (Case c : {Case{100, 40}, Case{5000, 1}, Case{4096, 1}, Case{8, 512}, Case{3, 1365}}) {
        SCOPED_TRACE(c.nodeSize);
        OdMemPool pool(c.nodeSize);
        EXPECT_EQ(pool.NodesPerBuffer(), c.perBuffer);
        // A set drops duplicates, so its size proves the nodes distinct, and its order puts the
        // lowest and highest address at the ends.
        std::set<char*> nodes;
        for (std::size_t i = 0; i < c.perBuffer; ++i)
            nodes.insert(static_cast<char*>(pool.GetNode()));
        EXPECT_EQ(nodes.size(), c.perBuffer);
        EXPECT_EQ(pool.BuffersAllocated(), 1u);
        // Nodes of one buffer are node-size apart and never overlap.
        EXPECT_EQ(static_cast<std::size_t>(*nodes.rbegin() - *nodes.begin()),
                  (c.perBuffer - 1) * c.nodeSize);
        pool.GetNode();
        EXPECT_EQ(pool.BuffersAllocated(), 2u);
    }
}

TEST(MemPoolTest, ReturnedNodesComeBackFirst)
{
    OdMemPool pool(100);
    void* a = pool.GetNode();
    void* b = pool.GetNode();
    EXPECT_NE(a, b);
    pool.PutNode(a);
    EXPECT_EQ(pool.GetNode(), a);
    // Returned nodes are reused last in, first out: b goes back before a, so a comes out first.
    pool.PutNode(b);
    pool.PutNode(a);
    EXPECT_EQ(pool.GetNode(), a);
    EXPECT_EQ(pool.GetNode(), b);
    EXPECT_EQ(pool.NodesTaken(), 5u);
    EXPECT_EQ(pool.NodesReturned(), 3u);

    // The nodes are usable memory of the full size.
    for (int i = 0; i < 41; ++i)
        std::memset(pool.GetNode(), 0xAB, 100);
    // Of the 40 nodes in the first buffer a and b are out, leaving 38. The 41 taken above use
    // those and three from a second buffer.
    EXPECT_EQ(pool.BuffersAllocated(), 2u);
    pool.PutNode(a);
    // Deallocation succeeds with nodes still handed out, and frees their memory as well, so a and
    // b must not be touched after it.
    EXPECT_EQ(pool.DeallocateBuffers(), 0);
    EXPECT_EQ(pool.BuffersFreed(), 2u);
    // The pool starts over after deallocation.
    EXPECT_NE(pool.GetNode(), nullptr);
    // The total keeps counting across deallocation: two buffers before it and one new one make 3.
    EXPECT_EQ(pool.BuffersAllocated(), 3u);
}
