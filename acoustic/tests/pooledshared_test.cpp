// Shared objects from the thread's kept blocks: each live object has storage of its own of its full
// size, is ended exactly once, and a block given back serves a later object of any type that fits it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "pooledshared.h"

namespace {

int ended = 0;

template <std::size_t kSize>
struct Stamped {
    explicit Stamped(int value) : stamp(value) { std::memset(payload, value & 0xFF, sizeof payload); }
    ~Stamped() { ++ended; }
    bool Intact() const
    {
        for (unsigned char c : payload)
            if (c != static_cast<unsigned char>(stamp & 0xFF))
                return false;
        return true;
    }
    int stamp;
    unsigned char payload[kSize];
};

// Makes count objects, lets every other one go, makes count more, and checks that no two live objects
// share storage and none was overwritten.
template <std::size_t kSize>
void Churn(int count)
{
    ended = 0;
    std::vector<std::shared_ptr<Stamped<kSize>>> live;
    for (int i = 0; i < count; ++i)
        live.push_back(MakePooledShared<Stamped<kSize>>(i));
    for (int i = 0; i < count; i += 2)
        live[static_cast<std::size_t>(i)].reset();
    for (int i = count; i < 2 * count; ++i)
        live.push_back(MakePooledShared<Stamped<kSize>>(i));
    std::set<const void*> places;
    int held = 0;
    for (const auto& object : live) {
        if (!object)
            continue;
        ++held;
        EXPECT_TRUE(object->Intact()) << kSize << " stamp " << object->stamp;
        const auto begin = reinterpret_cast<std::uintptr_t>(object.get());
        EXPECT_EQ(begin % alignof(Stamped<kSize>), 0u);
        EXPECT_TRUE(places.insert(object.get()).second) << kSize;
        EXPECT_TRUE(places.insert(reinterpret_cast<const unsigned char*>(object.get()) + sizeof(Stamped<kSize>) - 1).second)
            << kSize;
    }
    EXPECT_EQ(held, count + count / 2);
    EXPECT_EQ(ended, (count + 1) / 2);
    live.clear();
    EXPECT_EQ(ended, 2 * count);
}

TEST(AcousticPooledShared, LiveObjectsKeepTheirOwnStorage)
{
    // Small, a cross-section point's size, a size between classes, and beyond the kept sizes; more
    // objects than a class keeps.
    Churn<4>(40);
    Churn<1000>(300);
    Churn<1017>(50);
    Churn<5000>(20);
}

TEST(AcousticPooledShared, BlocksServeObjectsOfOtherTypesOfTheirSize)
{
    ended = 0;
    const void* firstPlace = nullptr;
    {
        auto first = MakePooledShared<Stamped<200>>(7);
        firstPlace = first.get();
    }
    auto second = MakePooledShared<Stamped<199>>(9);
    auto third = MakePooledShared<Stamped<200>>(11);
    EXPECT_EQ(static_cast<const void*>(second.get()), firstPlace);
    EXPECT_TRUE(second->Intact());
    EXPECT_TRUE(third->Intact());
    EXPECT_NE(static_cast<const void*>(second.get()), static_cast<const void*>(third.get()));
    EXPECT_EQ(ended, 1);
}

}  // namespace
