// The few answers a thread keeps per owner and class number under a mark: any answer given is
// the one kept for that very owner, number and mark, and four keys asked in turn all stay kept.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "../../src/storage/odkeptanswer_p.h"

namespace {

struct Owner {};
struct Answer {
    int owner;
    uint16_t number;
    uint64_t mark;
};

using Kept = OdKeptAnswers<Owner, Answer, 3>;

struct Key {
    int owner;
    uint16_t number;
    uint64_t mark;
};

class KeptAnswersTest : public ::testing::Test {
protected:
    Answer* AnswerOf(const Key& key) {
        auto& answer = answers[{key.owner, key.number, key.mark}];
        answer = Answer{key.owner, key.number, key.mark};
        return &answer;
    }
    // Asks for the key; keeps the answer when none is given. Whether one was given.
    bool Ask(Kept& kept, const Key& key) {
        Answer* given = kept.For(&owners[key.owner], key.number, key.mark);
        if (!given) {
            kept.Keep(&owners[key.owner], key.number, key.mark, AnswerOf(key));
            return false;
        }
        EXPECT_EQ(std::make_tuple(given->owner, given->number, given->mark),
                  std::make_tuple(key.owner, key.number, key.mark));
        return true;
    }

    Owner owners[3];
    std::map<std::tuple<int, uint16_t, uint64_t>, Answer> answers;
    std::atomic<bool> on{true};
};

TEST_F(KeptAnswersTest, AnAnswerGivenIsTheOneKeptForThatOwnerNumberAndMark) {
    struct Run {
        const char* name;
        std::vector<Key> keys;
    };
    // Keys that differ in one part only, asked in turns that leave each in a spare.
    const std::vector<Key> oneApart = {{0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}, {0, 1, 1},
                                       {1, 1, 1}, {0, 1, 0}, {1, 2, 1}, {0, 2, 1}, {1, 1, 0}};
    std::vector<Key> random;
    std::mt19937 draw(7);
    uint64_t mark = 0;
    for (int i = 0; i < 2000; ++i) {
        if (draw() % 50 == 0) ++mark;
        random.push_back({static_cast<int>(draw() % 3), static_cast<uint16_t>(draw() % 6),
                          draw() % 8 == 0 ? mark - (mark > 0) : mark});
    }
    for (const Run& run : {Run{"one part apart", oneApart}, Run{"random", random}}) {
        SCOPED_TRACE(run.name);
        Kept kept{{nullptr, 0, 0, nullptr, &on}, {}, 0};
        for (int round = 0; round < 3; ++round)
            for (size_t i = 0; i < run.keys.size(); ++i) {
                SCOPED_TRACE(i);
                Ask(kept, run.keys[i]);
            }
    }
}

TEST_F(KeptAnswersTest, FourKeysAskedInTurnStayKeptUntilTheirMarkMoves) {
    Kept kept{{nullptr, 0, 0, nullptr, &on}, {}, 0};
    const std::vector<Key> four = {{0, 1, 5}, {0, 2, 5}, {1, 1, 5}, {0, 3, 5}};
    for (const Key& key : four) EXPECT_FALSE(Ask(kept, key));
    for (int round = 0; round < 3; ++round)
        for (const Key& key : four) EXPECT_TRUE(Ask(kept, key)) << round;
    // A fifth key puts out the one kept longest ago; the others stay.
    EXPECT_FALSE(Ask(kept, {2, 1, 5}));
    int given = 0;
    for (const Key& key : four)
        given += kept.For(&owners[key.owner], key.number, key.mark) ? 1 : 0;
    EXPECT_EQ(given, 3);
    // Under a new mark nothing kept before is given; with the switch off nothing at all.
    for (const Key& key : four) EXPECT_FALSE(Ask(kept, {key.owner, key.number, 6}));
    on = false;
    for (const Key& key : four) EXPECT_EQ(kept.For(&owners[key.owner], key.number, 6), nullptr);
}

}  // namespace
