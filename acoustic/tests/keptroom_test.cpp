// Kept room of vectors: a vector given back lets its items go at once, and the next vector taken has
// that room and no items.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "keptroom.h"

namespace {

struct Marker {
    int value = 0;
};

TEST(AcousticKeptRoom, GivenBackItemsEndAndTheRoomServesTheNextVector)
{
    std::vector<std::shared_ptr<Marker>> given;
    given.reserve(40);
    std::weak_ptr<Marker> item;
    {
        auto held = std::make_shared<Marker>();
        item = held;
        given.push_back(held);
    }
    const auto* room = given.data();
    KeepRoom(given);
    EXPECT_TRUE(item.expired());
    EXPECT_TRUE(given.empty());

    std::vector<std::shared_ptr<Marker>> taken;
    TakeRoom(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_GE(taken.capacity(), 40u);
    EXPECT_EQ(taken.data(), room);

    // A vector that has room of its own keeps it (and its items are let go).
    std::vector<std::shared_ptr<Marker>> own;
    own.push_back(std::make_shared<Marker>());
    const auto* ownRoom = own.data();
    KeepRoom(taken);
    TakeRoom(own);
    EXPECT_TRUE(own.empty());
    EXPECT_EQ(own.data(), ownRoom);
}

TEST(AcousticKeptRoom, ScopedRoomsNestWithoutSharing)
{
    ScopedRoom<int> outer;
    outer.items.assign(10, 1);
    {
        ScopedRoom<int> inner;
        inner.items.assign(10, 2);
        EXPECT_NE(inner.items.data(), outer.items.data());
    }
    ScopedRoom<int> next;
    EXPECT_TRUE(next.items.empty());
    EXPECT_EQ(outer.items, std::vector<int>(10, 1));
}

}  // namespace
