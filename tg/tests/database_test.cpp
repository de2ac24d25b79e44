/*
 * Exercises the in-memory drawing database: creating and purging a data area, updating its tables
 * and lists, reordering entities, and setting and releasing entity records. The fixture gives each
 * of its tests a fresh area and purges it afterwards, so a record accepted by an update goes with
 * the area, while a refused one stays with the test and has to be purged there. The update
 * functions take an operation flag, an index and a record, and answer with a slot, a count or the
 * given index, or with -1 or 0 when they refuse. Table contents live in two places, the numbered
 * slots of the screen record and the linked lists of the area, and the tests compare both. Tests
 * that make an allocation fail switch the failure off again before they check or purge anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "tg/tg_database.h"
#include "tg/tg_entity.h"
#include "tg/tg_list.h"
#include "tg/tg_reorder.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_test_support.h"

namespace {

// Starts every test from the same defaults, one layer, one viewport and 15 linetypes, so the slot
// numbers in the tests are fixed: the first linetype added lands in slot 15, the first layer in
// slot 1.
class DataAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests use area_
        // without a null check of their own.
        area_ = TG_CREATE_DATA_AREA();
        ASSERT_NE(area_, nullptr);
    }
    void TearDown() override { TG_PURGE_DATA_AREA(area_); }

    // Builds a layer record that belongs to the caller until a table update accepts it. After a
    // refusal the test either passes it on to another update or purges it.
    static TG_LAYER_TBL* layer(const char* name)
    {
        TG_LAYER_TBL* l = TG_CREATE_LAYER_TBL();
        TG_SET_LAYER_TBL(name, 0, 1, "CONTINUOUS", l);
        return l;
    }
    // Builds a linetype without dashes: a dash count of 0, a length of 0.0 and a null dash list
    // agree with each other. The values 64 and 65 are the flags and alignment that the built-in
    // DASHED record carries as well.
    static TG_LTYPE_TBL* ltype(const char* name)
    {
        TG_LTYPE_TBL* l = TG_CREATE_LTYPE_TBL();
        TG_SET_LTYPE_TBL(name, 64, "", 65, 0, 0.0, nullptr, l);
        return l;
    }
    // Builds an entity holding a line from (0, 0, 0) to (1, 1, 0) on layer "0". The entity takes
    // over the line record as its data, so purging the entity is enough to release both.
    static TG_ENTITY* line()
    {
        TG_ENTITY* e = TG_CREATE_ENTITY();
        TG_LINE_ENT* l = TG_CREATE_LINE_ENT();
        TG_SET_LINE_ENT(0, 0, 0, 1, 1, 0, l);
        TG_SET_ENTITY(TG_LINE, "", "0", "BYLAYER", 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, l, e);
        return e;
    }

    TG_DATA_AREA* area_ = nullptr;
};

TEST_F(DataAreaTest, NewAreaHoldsDefaultLayerViewportAndLinetypes)
{
    TG_SCRN_GLB* g = area_->screen;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->area, area_);

    // The counts are asserted before the slots are read, because a wrong count would make the
    // pointers below meaningless.
    ASSERT_EQ(g->layer_count, 1);
    ASSERT_EQ(area_->layers->count, 1);
    TG_LAYER_TBL* l0 = g->layers[0];
    ASSERT_NE(l0, nullptr);
    // Slot and list item share one record; neither holds a copy.
    EXPECT_EQ(area_->layers->head->data, l0);
    EXPECT_STREQ(l0->name, "0");
    EXPECT_EQ(l0->color, 7);
    EXPECT_STREQ(l0->ltype, "CONTINUOUS");

    ASSERT_EQ(g->vport_count, 1);
    ASSERT_EQ(area_->vports->count, 1);
    EXPECT_STREQ(g->vports[0]->name, "*ACTIVE");
    EXPECT_EQ(g->vports[0]->status, 1);
    EXPECT_DOUBLE_EQ(g->vports[0]->aspect, 1.387409);

    ASSERT_EQ(g->ltype_count, 15);
    ASSERT_EQ(area_->ltypes->count, 15);
    EXPECT_STREQ(g->ltypes[0]->name, "CONTINUOUS");
    EXPECT_STREQ(g->ltypes[14]->name, "PHANTOM2");
    // Compares pointers, not names: the list has to hold the same 15 records as the slots, in slot
    // order.
    EXPECT_EQ(listData(area_->ltypes), std::vector<void*>(g->ltypes, g->ltypes + 15));

    // A dash is a positive size and a gap a negative one. The pattern length adds both without the
    // sign: 0.5 + 0.25 = 0.75.
    TG_LTYPE_TBL* dashed = g->ltypes[7];
    EXPECT_STREQ(dashed->name, "DASHED");
    EXPECT_STREQ(dashed->description, "Dashed");
    EXPECT_EQ(dashed->flags, 64);
    EXPECT_EQ(dashed->alignment, 65);
    EXPECT_EQ(dashed->dash_count, 2);
    EXPECT_DOUBLE_EQ(dashed->length, 0.75);
    ASSERT_EQ(dashed->dashes->count, 2);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(dashed->dashes->head->data), 0.5);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(dashed->dashes->tail->data), -0.25);
    EXPECT_DOUBLE_EQ(g->ltypes[13]->length, 2.5);   // PHANTOM

    EXPECT_EQ(area_->blocks->count, 0);
    EXPECT_EQ(area_->entities->count, 0);
    EXPECT_EQ(area_->spare->count, 0);
}

TEST_F(DataAreaTest, NewHeaderHasItsDefaults)
{
    TG_HEADER* h = area_->header;
    // The empty box is inverted, minimum 1e20 and maximum -1e20, so comparing it with any ordinary
    // point replaces both corners.
    EXPECT_DOUBLE_EQ(h->extmin.x, 1e20);
    EXPECT_DOUBLE_EQ(h->extmin.y, 1e20);
    EXPECT_DOUBLE_EQ(h->extmin.z, 1e20);
    EXPECT_DOUBLE_EQ(h->extmax.x, -1e20);
    EXPECT_DOUBLE_EQ(h->extmax.z, -1e20);
    EXPECT_DOUBLE_EQ(h->limmax.x, 12.0);
    EXPECT_DOUBLE_EQ(h->limmax.y, 9.0);
    EXPECT_DOUBLE_EQ(h->ucsydir.y, 1.0);
    EXPECT_DOUBLE_EQ(h->viewdir.z, 0.0);
    EXPECT_STREQ(h->dimstyle, "*UNNAMED");
    EXPECT_STREQ(h->textstyle, "STANDARD");
    // Without a header read, the version is a null pointer and not an empty text, so code that
    // prints or compares it has to check first.
    EXPECT_EQ(h->acadver, nullptr);
    EXPECT_EQ(h->cecolor, 256);
    EXPECT_EQ(h->shadedif, 70);
    EXPECT_DOUBLE_EQ(h->dimaltf, 25.4);

    // The variable table lists all 148 names in ASCII order, each found by its name.
    int16_t n = 0;
    const TG_HEADER_VAR* vars = TG_HEADER_VARIABLES(&n);
    ASSERT_EQ(n, 148);
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // Strictly ascending order also rules out duplicates: two equal names compare as 0,
            // which is not below 0.
            EXPECT_LT(std::strcmp(vars[i - 1].name, vars[i].name), 0) << vars[i].name;
        }
        EXPECT_EQ(TG_FIND_HEADER_VAR(vars[i].name), &vars[i]);
    }
    EXPECT_EQ(TG_FIND_HEADER_VAR("$NOSUCH"), nullptr);
    // Differs from a listed name in case alone, so the lookup has to be case-sensitive.
    EXPECT_EQ(TG_FIND_HEADER_VAR("$extmin"), nullptr);
}

TEST_F(DataAreaTest, LinetypeAddFillsTheNextSlotUpTo48)
{
    TG_LTYPE_TBL* lt = ltype("MINE");
    // A linetype ADD answers with the new count, 16 for slot 15, whereas the layer and viewport
    // ADD answer with the slot index. The index argument of 0 has no influence on the slot chosen.
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, lt), 16);
    EXPECT_EQ(area_->screen->ltypes[15], lt);
    EXPECT_EQ(area_->ltypes->tail->data, lt);

    // With 15 built-in records and the one added above, the loop adds the 17th to the 48th, and
    // each answer is the count reached.
    for (int i = 17; i <= TG_MAX_LTYPES; ++i)
        ASSERT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, ltype("X")), i);
    // Slot 48 does not exist: the record is refused and stays the caller's.
    TG_LTYPE_TBL* extra = ltype("EXTRA");
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, extra), -1);
    EXPECT_EQ(area_->screen->ltype_count, TG_MAX_LTYPES);
    EXPECT_EQ(area_->ltypes->count, TG_MAX_LTYPES);
    // The refused record is in neither slot nor list, so purging the area would not reach it.
    tg_purge_table_record(TG_TBL_LTYPE, extra);
}

TEST_F(DataAreaTest, TableUpdatesRefuseSlotsThatAreNotInUse)
{
    struct Case {
        int16_t flag;
        int16_t index;
    };
    // Past the count, past the slot capacity, negative.
    const Case cases[] = {{TG_MODIFY, 15}, {TG_DELETE, 15}, {TG_MODIFY, 48}, {TG_DELETE, 300},
                          {TG_MODIFY, -1}, {TG_DELETE, -1}};
    // Linetypes occupy slots 0 to 14, so 15 is the first index past the count and 48 the first
    // past the capacity. Layers and viewports use slot 0 alone, so the same indexes are unused
    // there too and one set of cases serves all three tables.
    for (const Case& c : cases) {
        TG_LTYPE_TBL* lt = ltype("NEW");
        EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, c.flag, c.index, lt), -1) << c.flag << " " << c.index;
        tg_purge_table_record(TG_TBL_LTYPE, lt);
        TG_LAYER_TBL* l = layer("NEW");
        EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, c.flag, c.index, l), -1) << c.flag << " " << c.index;
        tg_purge_table_record(TG_TBL_LAYER, l);
        TG_VPORT_TBL* v = TG_CREATE_VPORT_TBL();
        // The viewport update answers an unused slot with 0 where the linetype and layer updates
        // answer -1, so the meaning of a result depends on the table.
        EXPECT_EQ(TG_UPDATE_VPORT_TABLE(area_, c.flag, c.index, v), 0);
        tg_purge_table_record(TG_TBL_VPORT, v);
    }
    EXPECT_EQ(area_->screen->ltype_count, 15);
    EXPECT_EQ(area_->ltypes->count, 15);

    // An emptied slot is refused as well, and a layer ADD fills it again.
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layer("A")), 1);
    // DELETE takes no record. It leaves a hole in the slots instead of moving later ones down, so
    // the indexes of other layers stay valid, while the list does shrink.
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_DELETE, 1, nullptr), 1);
    EXPECT_EQ(area_->screen->layers[1], nullptr);
    EXPECT_EQ(area_->layers->count, 1);
    TG_LAYER_TBL* l = layer("B");
    // The refused MODIFY leaves l untouched and still owned by the test, which is why the same
    // record can go into the ADD on the next line.
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_MODIFY, 1, l), -1);
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, l), 1);
    EXPECT_EQ(area_->screen->layers[1], l);
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_DELETE, 3, nullptr), 3);
    TG_LTYPE_TBL* lt = ltype("NEW");
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_MODIFY, 3, lt), -1);
    tg_purge_table_record(TG_TBL_LTYPE, lt);
    // The null area is answered with 0 before the record, null as well, matters.
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(nullptr, TG_ADD, 0, nullptr), 0);
}

TEST_F(DataAreaTest, ModifyReplacesTheSlotRecordAndDeleteEmptiesIt)
{
    // Two layers of the same name: the slot's own record is the one replaced.
    TG_LAYER_TBL* a = layer("0");
    ASSERT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, a), 1);
    TG_LAYER_TBL* b = layer("WALLS");
    // Searching the list by the name "0" would hit the default layer in slot 0 first. The slot's
    // pointer decides, so that layer survives and the added one is replaced.
    EXPECT_EQ(TG_UPDATE_LAYER_TABLE(area_, TG_MODIFY, 1, b), 1);
    EXPECT_EQ(area_->screen->layers[1], b);
    EXPECT_STREQ(area_->screen->layers[0]->name, "0");
    EXPECT_EQ(listData(area_->layers), (std::vector<void*>{area_->screen->layers[0], b}));

    TG_LTYPE_TBL* lt = ltype("MINE");
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_MODIFY, 7, lt), 7);
    EXPECT_EQ(area_->screen->ltypes[7], lt);
    // The replacement keeps slot 7 but goes to the end of the list. After a MODIFY the list order
    // therefore no longer follows the slot order.
    EXPECT_EQ(area_->ltypes->tail->data, lt);
    EXPECT_EQ(area_->ltypes->count, 15);
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, TG_DELETE, 7, nullptr), 7);
    EXPECT_EQ(area_->screen->ltypes[7], nullptr);
    EXPECT_EQ(area_->ltypes->count, 14);
    // The flag 5 selects no operation, and the answer is 0.
    EXPECT_EQ(TG_UPDATE_LTYPE_TABLE(area_, 5, 0, nullptr), 0);
}

TEST_F(DataAreaTest, ViewportAddRefusesASeventeenthSlot)
{
    // Slot 0 holds the default viewport, so the loop fills slots 1 to 15 and each ADD answers with
    // its slot.
    for (int i = 1; i < TG_MAX_ACTIVE_VPORTS; ++i)
        ASSERT_EQ(TG_UPDATE_VPORT_TABLE(area_, TG_ADD, 0, TG_CREATE_VPORT_TBL()), i);
    TG_VPORT_TBL* v = TG_CREATE_VPORT_TBL();
    // The full table refuses v, which stays with the test and is offered again once a slot is
    // free.
    EXPECT_EQ(TG_UPDATE_VPORT_TABLE(area_, TG_ADD, 0, v), -1);
    EXPECT_EQ(area_->vports->count, TG_MAX_ACTIVE_VPORTS);
    // With a slot emptied, the next ADD takes it.
    EXPECT_EQ(TG_UPDATE_VPORT_TABLE(area_, TG_DELETE, 4, nullptr), 4);
    // The ADD fills the hole at 4 rather than looking behind the last slot.
    EXPECT_EQ(TG_UPDATE_VPORT_TABLE(area_, TG_ADD, 0, v), 4);
    EXPECT_EQ(area_->screen->vports[4], v);
}

TEST_F(DataAreaTest, EntityListAddModifyAndDelete)
{
    TG_ENTITY* e1 = line();
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, e1), 1);
    // The list item keeps the type beside the entity pointer. This second copy has to follow when
    // the entity changes its kind.
    EXPECT_EQ(area_->entities->head->type, TG_GET_ENTITY_TYPE(e1));
    TG_ENTITY* e2 = line();
    TG_ENTITY* e3 = line();
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, e2), 2);
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, e3), 3);

    // MODIFY keeps the entity and makes it the last one, with its new type.
    TG_PNT_ENT* p = TG_CREATE_PNT_ENT();
    // Turns e1 from a line into a point while it is linked in the list. Its item learns the new
    // type through the MODIFY that follows.
    TG_SET_ENTITY(TG_POINT, "", "0", "", 0, 0, 1, 0, 0, 0, 1, nullptr, nullptr, p, e1);
    // MODIFY and DELETE find the entity by its pointer. The index is handed back as given, here 3,
    // and picks no position.
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_MODIFY, 3, e1), 3);
    EXPECT_EQ(listData(area_->entities), (std::vector<void*>{e2, e3, e1}));
    EXPECT_EQ(area_->entities->tail->type, TG_POINT);

    // An entity that is not in the list changes nothing.
    TG_ENTITY* stranger = line();
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 5, stranger), 5);
    EXPECT_EQ(area_->entities->count, 3);
    // DELETE does not release an entity it cannot find in the list, so the test still owns this
    // one.
    TG_PURGE_ENTITY(stranger);

    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 0, e3), 0);
    EXPECT_EQ(listData(area_->entities), (std::vector<void*>{e2, e1}));
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, 7, 0, e2), 0);
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(nullptr, TG_ADD, 0, e2), 0);
}

TEST_F(DataAreaTest, EntityDeleteFindsTheEntityWhereverTheCurrentItemStands)
{
    // Every entity of lists of one to eight, removed with the current item on every other item
    // (and with none): the others stay in order, the current item moves on to the one after it.
    for (int n = 1; n <= 8; ++n) {
        // A current of -1 stands for no current item. Over all list lengths this makes 1500
        // combinations, n * (n + 1) * n for each n.
        for (int current = -1; current < n; ++current) {
            for (int victim = 0; victim < n; ++victim) {
                SCOPED_TRACE(testing::Message() << n << " entities, current " << current << ", removing " << victim);
                std::vector<TG_ENTITY*> all;
                for (int i = 0; i < n; ++i) {
                    all.push_back(line());
                    ASSERT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, all.back()), i + 1);
                }
                LL_LIST* list = area_->entities;
                list->curr = nullptr;
                // With current at -1 the loop ends at once and the current item stays null.
                for (LL_ITEM* it = list->head; current >= 0 && it; it = it->next) {
                    if (it->data == all[static_cast<std::size_t>(current)])
                        list->curr = it;
                }
                EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 9, all[static_cast<std::size_t>(victim)]), 9);
                std::vector<void*> left(all.begin(), all.end());
                left.erase(left.begin() + victim);
                EXPECT_EQ(listData(list), left);
                // Removing the last entity wraps the current item round to the first, and removing
                // the only one leaves none. With three entities, removing number 1 gives number 2,
                // and removing number 2 gives number 0.
                void* after = victim + 1 < n ? all[static_cast<std::size_t>(victim) + 1] : (n > 1 ? all[0] : nullptr);
                EXPECT_EQ(list->curr ? list->curr->data : nullptr, after);
                // Deleting a list item hands back its data without releasing it, so each entity is
                // purged separately. The list is empty again before the next combination counts
                // from 1.
                while (list->head)
                    TG_PURGE_ENTITY(static_cast<TG_ENTITY*>(LL_DELETE_LIST_ITEM(list, 0, 0)));
            }
        }
    }
}

TEST_F(DataAreaTest, EntitiesRemovedInListOrderFromALongList)
{
    // Removing 3,000 entities in the order they were added, behind 20,000 others: each is found
    // beside the one before it, and the others stay as they were.
    std::vector<TG_ENTITY*> kept, removed;
    for (int i = 0; i < 20000; ++i) {
        kept.push_back(line());
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, kept.back()), 0);
    }
    for (int i = 0; i < 3000; ++i) {
        removed.push_back(line());
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, removed.back()), 0);
    }
    // A modified entity goes to the end; a stranger changes nothing.
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_MODIFY, 1, kept.front()), 1);
    TG_ENTITY* stranger = line();
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 2, stranger), 2);
    TG_PURGE_ENTITY(stranger);
    // The current item stands at the head, with 19,999 kept entities before the first one to
    // remove. Each removal then leaves it on the following entity, which is the next to go, so
    // only the first search is long.
    EXPECT_EQ(area_->entities->curr, area_->entities->head);
    for (TG_ENTITY* e : removed)
        TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 0, e);
    // The modified first entity moved behind the removed block, so it is expected last.
    std::vector<void*> expected(kept.begin() + 1, kept.end());
    expected.push_back(kept.front());
    EXPECT_EQ(listData(area_->entities), expected);
}

TEST_F(DataAreaTest, EntityListReorderTakesOnlyAPermutation)
{
    TG_ENTITY* a = line();
    TG_ENTITY* b = line();
    TG_ENTITY* c = line();
    for (TG_ENTITY* e : {a, b, c})
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, e), 0);
    TG_ENTITY* stranger = line();
    struct Case {
        const char* what;
        std::vector<TG_ENTITY*> order;
        int16_t result;
        std::vector<void*> after;
    };
    // The refused orders differ in what gives them away: {a, b} is too short, while {a, a, b} and
    // the one with the stranger have the right length and need a check of each entry.
    const Case cases[] = {
        {"a permutation", {c, a, b}, 1, {c, a, b}},
        {"one missing", {a, b}, 0, {c, a, b}},
        {"one twice", {a, a, b}, 0, {c, a, b}},
        {"one not listed", {a, b, stranger}, 0, {c, a, b}},
        {"the same order again", {c, a, b}, 1, {c, a, b}},
        {"reversed", {b, a, c}, 1, {b, a, c}},
    };
    // The cases build on each other: a refused order has to leave the list as the case before it
    // did, hence the repeated {c, a, b}.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(TG_REORDER_ENTITY_LIST(area_, test.order.data(), static_cast<int32_t>(test.order.size())),
                  test.result);
        EXPECT_EQ(listData(area_->entities), test.after);
        EXPECT_EQ(area_->entities->count, 3);
        // The links run both ways: the walk from the tail meets the same items reversed.
        std::vector<void*> backwards;
        // Inserting at the front turns the walk from the tail back into head-to-tail order, ready
        // to compare with the same expectation.
        for (LL_ITEM* it = area_->entities->tail; it; it = it->prev)
            backwards.insert(backwards.begin(), it->data);
        EXPECT_EQ(backwards, test.after);
    }
    // Deleting after a reorder unlinks cleanly.
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_DELETE, 0, a), 0);
    EXPECT_EQ(listData(area_->entities), (std::vector<void*>{b, c}));
    EXPECT_EQ(TG_REORDER_ENTITY_LIST(nullptr, nullptr, 0), 0);
    TG_PURGE_ENTITY(stranger);
}

TEST_F(DataAreaTest, FullEntityListRefusesCleanly)
{
    // The 16-bit count ends at 32767: the next entity is refused, never wrapped into the list.
    TG_ENTITY* e = line();
    // Links one and the same entity 32767 times, directly through the list function, since only
    // the count matters here.
    for (int i = 1; i <= INT16_MAX; ++i)
        ASSERT_EQ(LL_ADD_LIST_ITEM(area_->entities, 1, e, TG_LINE), 1);
    TG_ENTITY* extra = line();
    EXPECT_EQ(TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, extra), -1);
    EXPECT_EQ(area_->entities->count, INT16_MAX);
    TG_PURGE_ENTITY(extra);
    // The items are taken out by hand because they share one entity. Left in the area, it would be
    // released once for every item.
    while (area_->entities->head)
        LL_DELETE_LIST_ITEM(area_->entities, 0, 0);
    TG_PURGE_ENTITY(e);
}

TEST_F(DataAreaTest, BlockListAddressesBlocksByPosition)
{
    TG_BLOCK* blocks[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = TG_CREATE_BLOCK_ENT();
        TG_PNT_3D base{0, 0, 0};
        TG_SET_BLOCK_ENT("", std::to_string(i).c_str(), "", "0", 0, &base, nullptr, blocks[i]);
        EXPECT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_ADD, 0, blocks[i]), i + 1);
    }
    // With three blocks, 4 lies past the count and -1 before the head, and both are refused. An
    // index equal to the count is treated differently, as shown below.
    EXPECT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_DELETE, 4, nullptr), -1);
    EXPECT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_DELETE, -1, nullptr), -1);
    EXPECT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_DELETE, 1, nullptr), 1);
    EXPECT_EQ(listData(area_->blocks), (std::vector<void*>{blocks[0], blocks[2]}));
    // Index = count wraps to the head.
    TG_BLOCK* replacement = TG_CREATE_BLOCK_ENT();
    // Two blocks are left, so index 2 equals the count and means the head. blocks[0] is replaced,
    // and the new block goes to the end, which brings blocks[2] to the front.
    EXPECT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_MODIFY, 2, replacement), 2);
    EXPECT_EQ(listData(area_->blocks), (std::vector<void*>{blocks[2], replacement}));
}

TEST_F(DataAreaTest, BlockTakesOverAGivenEntityList)
{
    TG_BLOCK* b = TG_CREATE_BLOCK_ENT();
    ASSERT_EQ(TG_UPDATE_BLOCK_LIST(area_, TG_ADD, 0, b), 1);
    b->entities = LL_CREATE_LIST();
    LL_ADD_LIST_ITEM(b->entities, 1, line(), TG_LINE);
    // Lives on the stack, so the block can take over the items but not keep a pointer to this list
    // itself.
    LL_LIST given{};
    LL_ADD_LIST_ITEM(&given, 1, line(), TG_LINE);
    LL_ADD_LIST_ITEM(&given, 1, line(), TG_LINE);
    // The block's own list with one line gives way to the two given lines: the count becomes 2,
    // not 3. The test purges none of them, as they belong to the block from here on.
    TG_SET_BLOCK_ENT("", "B", "", "", 1, nullptr, &given, b);
    EXPECT_STREQ(b->name, "B");
    // An empty text is stored as a null pointer.
    EXPECT_EQ(b->path, nullptr);
    ASSERT_NE(b->entities, nullptr);
    EXPECT_EQ(b->entities->count, 2);
}

TEST(EntityTest, NewEntityHasItsDefaults)
{
    TG_ENTITY* e = TG_CREATE_ENTITY();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 0);
    EXPECT_EQ(e->handle, nullptr);
    EXPECT_STREQ(e->layer, "0");
    EXPECT_STREQ(e->ltype, "BYLAYER");
    EXPECT_EQ(e->color, 256);
    // An entity's empty box is inverted like the header's, but with its own limit of 1.7e200 in
    // place of 1e20.
    EXPECT_DOUBLE_EQ(e->extents[0], 1.7e200);
    EXPECT_DOUBLE_EQ(e->extents[5], -1.7e200);
    EXPECT_DOUBLE_EQ(e->extrusion[2], 1.0);
    EXPECT_EQ(TG_GET_ENTITY_DATA(e), nullptr);
    EXPECT_EQ(TG_GET_ENTITY_DATA(nullptr), nullptr);
    TG_PURGE_ENTITY(e);
    EXPECT_EQ(TG_PURGE_ENTITY(nullptr), 0);
}

TEST(EntityTest, SetEntityReleasesOldDataByItsOwnType)
{
    // A TEXT record owns two texts; a LINE record owns nothing. Replacing the TEXT by a LINE must
    // release the texts (LeakSanitizer would see them otherwise), and the reverse must not read the
    // LINE's coordinates as text pointers.
    TG_ENTITY* e = TG_CREATE_ENTITY();
    TG_TEXT_ENT* t = tg_create_text();
    TG_PNT_3D origin{0, 0, 0};
    TG_SET_TEXT_ENT(&origin, 1, "hello", 0, 1, 0, "STANDARD", 0, 0, 0, &origin, t);
    TG_SET_ENTITY(TG_TEXT, "1F", "", "DASHED", 1, 2, 3, 4, 0, 0, 1, nullptr, nullptr, t, e);
    // The empty layer text replaces the default "0" by null. It does not mean that the old layer
    // is kept.
    EXPECT_EQ(e->layer, nullptr);
    EXPECT_STREQ(e->handle, "1F");

    TG_LINE_ENT* l = TG_CREATE_LINE_ENT();
    // On a 64-bit platform the bytes of 1e300 and 2e300 form no usable address, so reading them as
    // text pointers would crash rather than pass unnoticed.
    TG_SET_LINE_ENT(1e300, 2e300, 3, 4, 5, 6, l);
    const double box[6] = {1, 2, 3, 4, 5, 6};
    TG_SET_ENTITY(TG_LINE, "", "A", "", 0, 0, 256, 0, 0, 0, 1, box, nullptr, l, e);
    EXPECT_EQ(e->type, TG_LINE);
    EXPECT_EQ(e->data, l);
    EXPECT_DOUBLE_EQ(e->extents[4], 5.0);

    TG_TEXT_ENT* t2 = tg_create_text();
    TG_SET_ENTITY(TG_TEXT, "", "A", "", 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, t2, e);
    EXPECT_EQ(e->data, t2);
    TG_PURGE_ENTITY(e);
}

TEST(EntityTest, SettingTheTextsAnEntityHoldsNeedsNoMemory)
{
    // Entities are mostly set to the texts they were made with ("0", "BYLAYER"): with the next
    // allocation failing, such a set leaves them in place, and so does a new text that fits the
    // old one's block, while a new text that cannot be copied empties its field and the next one
    // is copied again. The new names are longer than any small block.
    const char* const wallLayer = "Walls along the northern carriageway";
    const char* const dashedLinetype = "DASHED_WITH_LONG_GAPS_BETWEEN_DASHES";
    const struct Case {
        const char* what;
        const char* layer;
        const char* ltype;
        const char* layerAfter;
        const char* ltypeAfter;
    } cases[] = {
        {"the same texts", "0", "BYLAYER", "0", "BYLAYER"},
        {"a new layer", wallLayer, "BYLAYER", nullptr, "BYLAYER"},
        {"a new linetype", "0", dashedLinetype, "0", nullptr},
        {"both new", wallLayer, dashedLinetype, nullptr, dashedLinetype},
        {"a shorter linetype", "0", "DASHED", "0", "DASHED"},
        {"empty texts", "", "", nullptr, nullptr},
    };
    // In "both new" the single failure hits the layer, which ends as null, and the linetype copied
    // after it succeeds. "DASHED" needs 7 bytes and fits the 8 of "BYLAYER", so it asks for no
    // memory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TG_ENTITY* e = TG_CREATE_ENTITY();
        ASSERT_NE(e, nullptr);
        // Armed after the entity exists, so that its creation is not what fails, and disarmed
        // before the checks.
        tg_test_fail_allocation_after(0);
        TG_SET_ENTITY(TG_LINE, "", c.layer, c.ltype, 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, nullptr, e);
        tg_test_fail_allocation_after(-1);
        EXPECT_STREQ(e->layer, c.layerAfter);
        EXPECT_STREQ(e->ltype, c.ltypeAfter);
        TG_PURGE_ENTITY(e);
    }
}

TEST(EntityTest, ConstructorsGiveTheirDefaults)
{
    TG_INSERT_ENT* ins = TG_CREATE_INSERT_ENT();
    EXPECT_DOUBLE_EQ(ins->yscale, 1.0);
    EXPECT_EQ(ins->rows, 1);
    LL_LIST copy{};
    TG_PNT_3D p{1, 2, 3};
    TG_SET_INSERT_ENT(1, 2, 3, "BLK", &p, 2, 2, 2, 45, 0, 0, &copy, ins);
    EXPECT_STREQ(ins->block, "BLK");
    EXPECT_DOUBLE_EQ(ins->insert.z, 3.0);
    EXPECT_EQ(copy.head, nullptr);
    TG_IMAGE_ENT* img = TG_CREATE_IMAGE_ENT();
    // A new image name is 128 blanks with a terminator behind them, not an empty text.
    EXPECT_EQ(std::string(img->name), std::string(128, ' '));
    img->pcx = TG_CREATE_PCX_AREA();
    // Gives the purge something to release at every depth: the image record, its pcx area and a
    // row below that.
    img->pcx->rows[0] = static_cast<uint8_t*>(std::malloc(16));
    TG_SPLINE_ENT* sp = tg_create_spline();
    ASSERT_NE(sp->knots, nullptr);

    // Each record released by its type with everything it owns.
    struct Owned {
        int16_t type;
        void* data;
    };
    const Owned owned[] = {{TG_INSERT, ins}, {TG_IMAGE, img}, {TG_SPLINE, sp}};
    for (const Owned& o : owned) {
        TG_ENTITY* e = TG_CREATE_ENTITY();
        TG_SET_ENTITY(o.type, "", "0", "", 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, o.data, e);
        EXPECT_EQ(TG_PURGE_ENTITY_DATA(e), 0);
        // The pointer is cleared with the release, so the TG_PURGE_ENTITY that follows does not
        // release the record a second time.
        EXPECT_EQ(e->data, nullptr);
        TG_PURGE_ENTITY(e);
    }
}

TEST(DataAreaCreation, FailedAllocationReleasesPartialWork)
{
    TgDataDir dir;
    // Fail each allocation of the creation in turn: every attempt either succeeds or returns null
    // after logging, with nothing leaked.
    for (int n = 0; n < 400; ++n) {
        // The number counts the allocations that still succeed: 0 fails the very first, 1 the
        // second.
        tg_test_fail_allocation_after(n);
        TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
        tg_test_fail_allocation_after(-1);
        // An area comes back once n exceeds the allocations a creation needs. That ends the loop,
        // and 400 is merely an upper bound.
        if (area) {
            TG_PURGE_DATA_AREA(area);
            break;
        }
    }
    EXPECT_NE(dir.memoryLog().find("Memory Error: tg_create_data_area"), std::string::npos);
    // Sets the settings file back to the shared environment's, where there is one, so that later
    // tests do not go on with another.
    if (TgEnvironment::data_)
        IniSetTGSettingsFile(TgEnvironment::data_->settings().c_str());
}

} // namespace
