// Kept room of vectors: a vector given back lets its items go at once, and the next vector taken has
// that room and no items.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "acoustic/regressionsegment.h"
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

// The regression lines of a pass are made afresh every pass: a line's list of removed points takes
// the room of a line that ended, whose records end with it, and stays sorted by distance.
TEST(AcousticKeptRoom, RegressionLinesTakeTheRoomOfEndedLines)
{
    auto& rooms = KeptRooms<std::shared_ptr<HRegressRemovedPoint>>();
    rooms.clear();
    auto first = std::make_unique<HRegressionLineSegment>();
    for (float distance : {3.0f, 1.0f, 2.0f})
        first->AddRemovedPoint(nullptr, distance, 0.5f);
    ASSERT_EQ(first->RemovedPointCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first->RemovedPoints().At(static_cast<size_t>(i))->distance, static_cast<float>(i + 1));
    const std::weak_ptr<HRegressRemovedPoint> record = first->RemovedPoints().View().front();
    const auto* room = first->RemovedPoints().View().data();
    first.reset();
    EXPECT_TRUE(record.expired());
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms.back().data(), room);

    auto second = std::make_unique<HRegressionLineSegment>();
    second->AddRemovedPoint(nullptr, 5.0f, 0.25f);
    EXPECT_TRUE(rooms.empty());
    EXPECT_EQ(second->RemovedPoints().View().data(), room);
    ASSERT_EQ(second->RemovedPointCount(), 1);
    EXPECT_EQ(second->RemovedPoints().First()->distance, 5.0f);
}

}  // namespace
