/*
 * Exercises the doubly linked list functions against small lists whose items point at the
 * fixture's own integers, so a result can be checked by value and by address. Table-driven tests
 * rebuild the list for a row, put the current item where the row wants it, make one call, then
 * compare the order, the links, the count and the new current item. The later tests cover
 * releasing a list, failed allocations and the largest count a list can reach, reading the logs as
 * well as the return values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tg/tg_list.h"
#include "tg_internal.h"
#include "tg_test_support.h"

namespace {

// A list of the given values (as data pointers into `storage`), tail current.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { LL_INIT_LIST_HDR(&list_); }
    void TearDown() override
    {
        // Delete returns the removed data pointer and gives null once the list is empty, which
        // ends the loop. The data are members of the fixture, so the returned pointers are dropped
        // and not freed.
        while (LL_DELETE_LIST_ITEM(&list_, 0, 0)) {
        }
    }
    // Appends 0 to n-1 with the last one left current; n may be at most 8, the size of values_. It
    // does not empty the list first, so a caller that reuses the list must do that.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(LL_ADD_LIST_ITEM(&list_, 1, &values_[i], static_cast<int16_t>(i + 1)), 1);
    }
    // The values in list order, checked against the links in both directions and the count.
    std::vector<int> contents()
    {
        std::vector<int> forward, backward;
        for (LL_ITEM* it = list_.head; it; it = it->next)
            forward.push_back(*static_cast<int*>(it->data));
        // Inserting at the front turns the tail-to-head walk back into list order: visiting 2, 1,
        // 0 builds {0, 1, 2}. A link broken in one direction only therefore makes the two vectors
        // differ.
        for (LL_ITEM* it = list_.tail; it; it = it->prev)
            backward.insert(backward.begin(), *static_cast<int*>(it->data));
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(static_cast<int>(forward.size()), list_.count);
        if (list_.head) {
            EXPECT_EQ(list_.head->prev, nullptr);
        }
        if (list_.tail) {
            EXPECT_EQ(list_.tail->next, nullptr);
        }
        return forward;
    }
    // -1 means no current item; it cannot be mistaken for data, as the stored values are 0 to 7
    // and 99.
    int current() { return list_.curr ? *static_cast<int*>(list_.curr->data) : -1; }
    // Writes curr directly, so the add and delete cases do not depend on the move function. A
    // value that is not in the list leaves the current item as it was.
    void setCurrent(int value)
    {
        for (LL_ITEM* it = list_.head; it; it = it->next)
            if (*static_cast<int*>(it->data) == value)
                list_.curr = it;
    }

    LL_LIST list_{};
    int values_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int extra_ = 99;
};

TEST_F(ListTest, AddingToAnEmptyListMakesHeadTailAndCurrent)
{
    // With no items there is no current one to add before or after, so every position must give
    // the same one-item list.
    for (int16_t where : {0, 1, 2, 3, 4}) {
        LL_LIST list{};
        int v = 5;
        ASSERT_EQ(LL_ADD_LIST_ITEM(&list, where, &v, 12), 1) << where;
        EXPECT_NE(list.head, nullptr);
        EXPECT_EQ(list.head, list.tail) << where;
        EXPECT_EQ(list.curr, list.head) << where;
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(LL_GET_LIST_DATA(&list), &v);
        EXPECT_EQ(LL_GET_DATATYPE(&list), 12);
        EXPECT_EQ(LL_DELETE_LIST_ITEM(&list, 0, 0), &v);
    }
}

TEST_F(ListTest, AddPositions)
{
    struct Case {
        int16_t where;
        int currentBefore;
        std::vector<int> expected;
    } cases[] = {
        {0, 1, {99, 0, 1, 2}},
        {1, 0, {0, 1, 2, 99}},
        {4, 0, {0, 1, 2, 99}},   // any other value appends
        {2, 1, {0, 1, 99, 2}},
        {2, 2, {0, 1, 2, 99}},   // after the tail: the new tail
        {3, 1, {0, 99, 1, 2}},
        {3, 0, {99, 0, 1, 2}},   // before the head: the new head
    };
    for (const Case& c : cases) {
        // The fixture is set up once for the whole test, not for each row, so the list is emptied
        // by hand; otherwise fill would append to the previous row's items.
        TearDown();
        fill(3);
        setCurrent(c.currentBefore);
        ASSERT_EQ(LL_ADD_LIST_ITEM(&list_, c.where, &extra_, 50), 1);
        EXPECT_EQ(contents(), c.expected) << "where " << c.where << " current " << c.currentBefore;
        // The added item becomes current wherever it was put.
        EXPECT_EQ(current(), 99);
    }
}

TEST_F(ListTest, MovesOnAnEmptyListReturnOne)
{
    // The answer is 1 for every mode, which is also what a move to the tail returns on a filled
    // list, so 1 alone does not tell that a list is empty.
    for (int16_t mode : {0, 1, 2, 3, 7, -1})
        EXPECT_EQ(LL_SET_LIST_CURRPNTR(&list_, mode), 1) << mode;
    EXPECT_EQ(LL_GET_LIST_DATA(&list_), nullptr);
    EXPECT_EQ(LL_GET_DATATYPE(&list_), 0);
    EXPECT_EQ(LL_GET_LIST_COUNT(&list_), 0);
}

TEST_F(ListTest, MovesAndWraps)
{
    fill(3);
    // A move normally returns its own mode, and a wrap returns the mode of the end it lands on.
    // Next from item 2, the tail, gives 0 and stands on the head; previous from item 0 gives 1 and
    // stands on the tail.
    struct Case {
        int from;
        int16_t mode;
        int16_t result;
        int to;
    } cases[] = {
        {1, 0, 0, 0}, {1, 1, 1, 2}, {0, 2, 2, 1}, {2, 2, 0, 0},   // from the tail wraps to the head
        {2, 3, 3, 1}, {0, 3, 1, 2},                                // from the head wraps to the tail
        {1, 5, 5, 1},                                              // other modes move nothing
    };
    for (const Case& c : cases) {
        setCurrent(c.from);
        EXPECT_EQ(LL_SET_LIST_CURRPNTR(&list_, c.mode), c.result) << c.from << "/" << c.mode;
        EXPECT_EQ(current(), c.to) << c.from << "/" << c.mode;
    }
}

TEST_F(ListTest, WalkIdiomVisitsEveryItemOnce)
{
    fill(4);
    std::vector<int> seen;
    LL_SET_LIST_CURRPNTR(&list_, 0);
    // The item is read before the move, and mode 2 returns 2 only while a next item exists. With
    // four items three moves return 2 and the fourth wraps and returns 0, ending the loop. The
    // body runs once before any test, so this form needs a list that is not empty.
    do {
        seen.push_back(*static_cast<int*>(LL_GET_LIST_DATA(&list_)));
    } while (LL_SET_LIST_CURRPNTR(&list_, 2) == 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ListTest, DeleteChoicesAndNewCurrent)
{
    // The new current item is chosen after the deletion. With 1 current, deleting its successor 2
    // and asking for the next one gives 3. When there is nothing to delete, newcurrent is ignored
    // too: {3, 2, 0} stays on 3 and does not go to the head.
    struct Case {
        int current;
        int16_t which;
        int16_t newcurrent;
        int deleted;   // -1: nothing deleted
        std::vector<int> remaining;
        int currentAfter;
    } cases[] = {
        {2, 0, 5, 0, {1, 2, 3}, 2},
        {2, 1, 5, 3, {0, 1, 2}, 2},
        {1, 2, 5, 2, {0, 1, 3}, 1},
        {2, 3, 5, 1, {0, 2, 3}, 2},
        {1, 9, 0, 1, {0, 2, 3}, 0},
        {1, 9, 1, 1, {0, 2, 3}, 3},
        {1, 9, 2, 1, {0, 2, 3}, 2},      // next of the deleted current: the item that followed it
        {3, 9, 2, 3, {0, 1, 2}, 0},      // past the tail: the head
        {1, 9, 3, 1, {0, 2, 3}, 0},
        {0, 9, 3, 0, {1, 2, 3}, 3},      // before the head: the tail
        {2, 9, 7, 2, {0, 1, 3}, 0},      // current deleted, no rule: the head
        {1, 2, 2, 2, {0, 1, 3}, 3},      // next of the current after its successor went
        {3, 2, 0, -1, {0, 1, 2, 3}, 3},  // nothing after the tail
        {0, 3, 0, -1, {0, 1, 2, 3}, 0},  // nothing before the head
    };
    for (const Case& c : cases) {
        TearDown();
        fill(4);
        setCurrent(c.current);
        void* data = LL_DELETE_LIST_ITEM(&list_, c.which, c.newcurrent);
        if (c.deleted < 0)
            EXPECT_EQ(data, nullptr);
        else
            EXPECT_EQ(data, &values_[c.deleted]);
        EXPECT_EQ(contents(), c.remaining) << c.current << "/" << c.which << "/" << c.newcurrent;
        EXPECT_EQ(current(), c.currentAfter) << c.current << "/" << c.which << "/" << c.newcurrent;
    }
}

TEST_F(ListTest, DeletingTheOnlyItemEmptiesTheList)
{
    // Each pass relies on the one before having emptied the list. Asking for the next item as the
    // new current one must give null here, since none remains.
    for (int16_t which : {0, 1, 5}) {
        fill(1);
        EXPECT_EQ(LL_DELETE_LIST_ITEM(&list_, which, 2), &values_[0]);
        EXPECT_EQ(list_.head, nullptr);
        EXPECT_EQ(list_.tail, nullptr);
        EXPECT_EQ(list_.curr, nullptr);
        EXPECT_EQ(list_.count, 0);
    }
    EXPECT_EQ(LL_DELETE_LIST_ITEM(&list_, 0, 0), nullptr);
}

TEST(ListPurge, OnlyAnEmptyListIsReleased)
{
    LL_LIST* list = LL_CREATE_LIST();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    int v = 1;
    ASSERT_EQ(LL_ADD_LIST_ITEM(list, 1, &v, 81), 1);
    // A list that still holds an item is refused with 8 and left intact. Only the call that
    // returns 0 releases it, after which the pointer must not be used.
    EXPECT_EQ(LL_PURGE_LIST(list), 8);
    EXPECT_EQ(LL_GET_LIST_COUNT(list), 1);   // still usable
    EXPECT_EQ(LL_DELETE_LIST_ITEM(list, 0, 0), &v);
    EXPECT_EQ(LL_PURGE_LIST(list), 0);
}

class ListMemoryTest : public TgLogTest {};

TEST_F(ListMemoryTest, FailedAllocationLeavesTheListAndReportsIt)
{
    LL_LIST list{};
    int a = 1, b = 2;
    ASSERT_EQ(LL_ADD_LIST_ITEM(&list, 1, &a, 1), 1);
    // Zero makes the very next allocation fail; it is set again before the second failing call.
    tg_test_fail_allocation_after(0);
    EXPECT_EQ(LL_ADD_LIST_ITEM(&list, 1, &b, 1), 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(LL_GET_LIST_DATA(&list), &a);
    tg_test_fail_allocation_after(0);
    EXPECT_EQ(LL_CREATE_LIST(), nullptr);
    // Each failure adds one message naming the function that failed, and the two follow each other
    // without a separator.
    EXPECT_EQ(data_.memoryLog(), "Memory Error: ll_add_list_itemMemory Error: ll_create_list");
    LL_DELETE_LIST_ITEM(&list, 0, 0);
}

TEST_F(ListMemoryTest, FullListRefusesMoreItems)
{
    data_.writeMessages(TgDataDir::read(TG_MESSAGE_FILE));
    LL_LIST list{};
    int v = 0;
    // The same address is stored 32767 times, as a list does not object to duplicates. That is the
    // highest value a signed 16-bit count can hold, so one more item could not be counted.
    for (int i = 0; i < INT16_MAX; ++i)
        ASSERT_EQ(LL_ADD_LIST_ITEM(&list, 1, &v, 1), 1);
    EXPECT_EQ(LL_ADD_LIST_ITEM(&list, 1, &v, 1), 0);
    EXPECT_EQ(list.count, INT16_MAX);
    // Reported as the list's limit, not as a failed allocation.
    EXPECT_NE(data_.errorLog().find("LISTFULL"), std::string::npos);
    EXPECT_EQ(data_.memoryLog(), "");
    // Refusing item after item logs the limit once; after room was made and taken it logs again.
    auto reports = [&] {
        const std::string log = data_.errorLog();
        int found = 0;
        for (size_t at = log.find("LISTFULL"); at != std::string::npos; at = log.find("LISTFULL", at + 1))
            ++found;
        return found;
    };
    // With the refusal above this makes four in a row, yet one report.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LL_ADD_LIST_ITEM(&list, 1, &v, 1), 0);
    EXPECT_EQ(reports(), 1);
    // Deleting one item makes room for exactly one add; the add after that is refused and brings
    // the second report.
    LL_DELETE_LIST_ITEM(&list, 0, 0);
    EXPECT_EQ(LL_ADD_LIST_ITEM(&list, 1, &v, 1), 1);
    EXPECT_EQ(LL_ADD_LIST_ITEM(&list, 1, &v, 1), 0);
    EXPECT_EQ(list.count, INT16_MAX);
    EXPECT_EQ(reports(), 2);
    while (LL_DELETE_LIST_ITEM(&list, 0, 0)) {
    }
    EXPECT_EQ(list.count, 0);
}

} // namespace
