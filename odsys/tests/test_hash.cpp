// The chained hash table.

#include <odsys/odhash.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks the chained hash table through its public calls for the three kinds of key: words held in
// the pointer itself, text, and byte arrays of fixed size. The tests insert, look up, replace and
// delete through a table, and read its buckets, mask and shift to confirm where entries land and
// when the table grows. They also call the finder functions directly to pin exact hash numbers.
// Keys and values are mostly small integers cast to pointers, so a result can be compared without
// owning any memory. Most calls pass a null lock; the last test shares one lock between threads.
const char* Word(uint32_t w)
{
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(w));
}

void* Val(uintptr_t v)
{
    // The table hands values back as opaque pointers, so the number is compared but never
    // dereferenced.
    return reinterpret_cast<void*>(v);
}

}  // namespace

// The expected hash is 97 * 9 + 98 = 971 for 'a' then 'b'. A new table has four buckets, so the
// mask is 3 and 971 & 3 = 3.
TEST(HashTest, StringFindHashesAbTo971InBucketThree)
{
    OdHashTable table(OdHashTable::KeyText, nullptr);
    EXPECT_EQ(table.GetFinder(), &StringFind);
    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    // The finder sets the hash even when it finds nothing, which is what lets an empty table be
    // used to check it.
    EXPECT_EQ(StringFind(&table, "ab", hash, nullptr, previous), nullptr);
    EXPECT_EQ(hash, 971u);
    ASSERT_EQ(table.ChangeValue("ab", Val(1), 1, 0, nullptr), 0);
    ASSERT_NE(table.GetBuckets()[3], nullptr);
    EXPECT_STREQ(table.GetKey(*table.GetBuckets()[3]), "ab");

    // Characters count as signed bytes.
    EXPECT_EQ(StringFind(&table, "\xff", hash, nullptr, previous), nullptr);
    // As a signed byte 0xFF is -1, which widens to 0xFFFFFFFF; an unsigned byte would give 255.
    EXPECT_EQ(hash, 0xFFFFFFFFu);
}

// The two flags after the value allow creating and replacing, in that order. The same code, -2005,
// answers a duplicate without the replace flag and a missing key without the create flag.
TEST(HashTest, TextTableInsertRefuseReplaceAndMiss)
{
    OdHashTable table(OdHashTable::KeyText, nullptr);
    EXPECT_EQ(table.ChangeValue("abc", Val(1), 1, 0, nullptr), 0);
    EXPECT_EQ(table.ChangeValue("abc", Val(2), 1, 0, nullptr), -2005);
    EXPECT_EQ(table.GetValue("abc", nullptr), Val(1));
    EXPECT_EQ(table.ChangeValue("abc", Val(3), 1, 1, nullptr), 0);
    EXPECT_EQ(table.GetValue("abc", nullptr), Val(3));
    EXPECT_EQ(table.GetValue("abd", nullptr), nullptr);
    EXPECT_EQ(table.ChangeValue("xyz", Val(4), 0, 1, nullptr), -2005);  // create not allowed
    // Neither the replacement nor the refused calls may change the count.
    EXPECT_EQ(table.GetNum(), 1u);
}

TEST(HashTest, SixteenthInsertGrowsToSixteenBuckets)
{
    struct Kind {
        const char* name;
        int16_t keySize;
    };
    // The byte kind uses a size of 4, exactly the characters of "k100" to "k115", so their
    // terminator is not part of the key.
    const Kind kinds[] = {{"word", OdHashTable::KeyWord}, {"text", OdHashTable::KeyText},
                          {"bytes", 4}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        OdHashTable table(kind.keySize, nullptr);
        std::vector<std::string> texts;
        for (int i = 0; i < 16; ++i)
            texts.push_back("k" + std::to_string(100 + i));  // 4 characters + terminator
        // The text pointers stay valid because the vector is completely filled before the first
        // key is taken and does not change afterwards.
        auto key = [&](int i) {
            return kind.keySize == OdHashTable::KeyWord ? Word(static_cast<uint32_t>(i * 7 + 1))
                                                        : texts[i].c_str();
        };
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(table.ChangeValue(key(i), Val(i + 100), 1, 0, nullptr), 0);
        // Fifteen entries still fit the first four buckets; the entry that brings the count to 16
        // triggers the growth.
        EXPECT_EQ(table.GetBucketCount(), 4u);
        EXPECT_EQ(table.GetHashShift(), 28);
        ASSERT_EQ(table.ChangeValue(key(15), Val(115), 1, 0, nullptr), 0);
        EXPECT_EQ(table.GetBucketCount(), 16u);
        EXPECT_EQ(table.GetGrowThreshold(), 64u);
        // The bucket count grows fourfold, which is two more bits, so the shift drops by two and
        // the mask widens from 3 to 15.
        EXPECT_EQ(table.GetHashShift(), 26);
        EXPECT_EQ(table.GetBucketMask(), 15u);
        EXPECT_EQ(table.GetNum(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(table.GetValue(key(i), nullptr), Val(i + 100)) << i;

        // Every entry sits in the bucket its hash names under the new numbers.
        for (uint32_t b = 0; b < table.GetBucketCount(); ++b) {
            for (OdHashEntry* e = table.GetBuckets()[b]; e; e = e->GetNext()) {
                uint32_t hash = 0;
                OdHashEntry* previous = nullptr;
                // With a null key and an entry given, the finder computes the hash of that entry's
                // own key. An entry left in its old bucket during growth would fail the check
                // below.
                table.GetFinder()(&table, nullptr, hash, e, previous);
                EXPECT_EQ(hash & table.GetBucketMask(), b);
            }
        }

        EXPECT_EQ(table.EmptyTable(nullptr), 0);
        EXPECT_EQ(table.GetNum(), 0u);
        // Emptying drops the entries but keeps the grown bucket array.
        EXPECT_EQ(table.GetBucketCount(), 16u);
        EXPECT_EQ(table.GetValue(key(3), nullptr), nullptr);
    }
}

// The one-character hashes are 97, 101 and 105, and each gives 1 under the mask 3. New entries go
// in at the head, hence the order i, e, a.
TEST(HashTest, DeleteKeepsTheRestOfTheChain)
{
    OdHashTable table(OdHashTable::KeyText, nullptr);
    // "a", "e" and "i" all hash into bucket 1 of a new table.
    for (const char* k : {"a", "e", "i"})
        ASSERT_EQ(table.ChangeValue(k, Val(static_cast<uintptr_t>(k[0])), 1, 0, nullptr), 0);
    int chain = 0;
    for (OdHashEntry* e = table.GetBuckets()[1]; e; e = e->GetNext())
        ++chain;
    // Without all three in one chain, the deletions below would not cover the middle and head
    // cases.
    ASSERT_EQ(chain, 3);
    EXPECT_EQ(table.DeleteValue("zz", nullptr), -2005);
    EXPECT_EQ(table.DeleteValue("e", nullptr), 0);  // the middle of the chain i -> e -> a
    EXPECT_EQ(table.GetValue("a", nullptr), Val('a'));
    EXPECT_EQ(table.GetValue("i", nullptr), Val('i'));
    EXPECT_EQ(table.GetValue("e", nullptr), nullptr);
    // Removing the head must move the bucket's own pointer to the next entry, not a link inside
    // another entry.
    EXPECT_EQ(table.DeleteValue("i", nullptr), 0);  // the head
    EXPECT_EQ(table.DeleteValue("a", nullptr), 0);
    EXPECT_EQ(table.GetNum(), 0u);
    EXPECT_EQ(table.GetBuckets()[1], nullptr);
}

TEST(HashTest, WordKeysAreTheValuesThemselves)
{
    OdHashTable table(OdHashTable::KeyWord, nullptr);
    EXPECT_EQ(table.GetFinder(), &OneDWordFind);
    ASSERT_EQ(table.ChangeValue(Word(1), Val(10), 1, 0, nullptr), 0);
    ASSERT_EQ(table.ChangeValue(Word(2), Val(20), 1, 0, nullptr), 0);
    // Word(0) is a null pointer, so a word table cannot take a null key to mean that no key was
    // given.
    ASSERT_EQ(table.ChangeValue(Word(0), Val(30), 1, 0, nullptr), 0);  // 0 is a key like any other
    EXPECT_EQ(table.GetValue(Word(1), nullptr), Val(10));
    EXPECT_EQ(table.GetValue(Word(2), nullptr), Val(20));
    EXPECT_EQ(table.GetValue(Word(0), nullptr), Val(30));

    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    OneDWordFind(&table, Word(3), hash, nullptr, previous);
    // 3 * 1103515245 is 0xC552EB47, negative as a signed number, so the shift copies the sign bit
    // and gives 0xFFFFFFFC rather than 0xC.
    EXPECT_EQ(hash, static_cast<uint32_t>(static_cast<int32_t>(3u * 1103515245u) >> 28));

    OdHashIterator it;
    OdHashEntry* e = table.FirstEntry(it);
    ASSERT_NE(e, nullptr);
    OdHashEntry* copy = nullptr;
    ASSERT_EQ(table.CloneHashEntry(*e, copy), 0);
    // This compares the pointers themselves, which suits word keys because the pointer is the key.
    EXPECT_EQ(table.GetKey(*copy), table.GetKey(*e));
    EXPECT_EQ(table.GetValue(*copy), table.GetValue(*e));
    table.DestroyHashEntry(copy);
}

TEST(HashTest, ByteKeysAndPointerKeys)
{
    OdHashTable bytes(3, nullptr);
    EXPECT_EQ(bytes.GetFinder(), &ByteArrayFind);
    EXPECT_EQ(bytes.GetKeySize(), 3);
    const char k1[3] = {1, 0, 2};
    const char k2[3] = {2, 0, 1};  // same byte sum, different key
    ASSERT_EQ(bytes.ChangeValue(k1, Val(1), 1, 0, nullptr), 0);
    ASSERT_EQ(bytes.ChangeValue(k2, Val(2), 1, 0, nullptr), 0);
    EXPECT_EQ(bytes.GetValue(k1, nullptr), Val(1));
    EXPECT_EQ(bytes.GetValue(k2, nullptr), Val(2));

    int objects[3];
    // Naming a finder overrides the one the key size would select, which is OneDWordFind for word
    // keys.
    OdHashTable pointers(OdHashTable::KeyWord, &PointerFind);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pointers.ChangeValue(reinterpret_cast<const char*>(&objects[i]), Val(i + 1), 1, 0,
                                       nullptr),
                  0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pointers.GetValue(reinterpret_cast<const char*>(&objects[i]), nullptr),
                  Val(i + 1));
    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    PointerFind(&pointers, reinterpret_cast<const char*>(&objects[1]), hash, nullptr, previous);
    // The pointer hash is the low 32 bits of the address, without the multiplication used for word
    // keys.
    EXPECT_EQ(hash, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&objects[1])));
}

TEST(HashTest, CloneCopiesEveryEntry)
{
    OdHashTable table(OdHashTable::KeyText, nullptr);
    std::vector<std::string> keys;
    // Twenty entries take the source past its first growth, so the clone is made from a table that
    // no longer has its starting size.
    for (int i = 0; i < 20; ++i)
        keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(table.ChangeValue(keys[i].c_str(), Val(i + 1), 1, 0, nullptr), 0);
    OdMTObj lock;
    OdHashTable* copy = nullptr;
    ASSERT_EQ(table.Clone(copy, &lock), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetNum(), 20u);
    EXPECT_EQ(copy->GetKeySize(), OdHashTable::KeyText);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(copy->GetValue(keys[i].c_str(), nullptr), Val(i + 1));
    // The copy owns its own keys.
    table.EmptyTable(nullptr);
    // "key7" was stored with 7 + 1 = 8. The source is already empty here, so the answer can only
    // come from the copy.
    EXPECT_EQ(copy->GetValue("key7", nullptr), Val(8));
    delete copy;
}

TEST(HashTest, IterationVisitsEveryEntryOnce)
{
    OdHashTable table(OdHashTable::KeyWord, nullptr);
    for (uint32_t i = 0; i < 50; ++i)
        ASSERT_EQ(table.ChangeValue(Word(i * 13), Val(i), 1, 0, nullptr), 0);
    std::set<uintptr_t> seen;
    OdHashIterator it;
    // A repeated key makes the insert report false, and the size check afterwards catches a
    // skipped one. The loop ends on a null entry, not a null value, since key 0 is stored with
    // value 0.
    for (OdHashEntry* e = table.FirstEntry(it); e; e = table.NextEntry(it))
        EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(table.GetKey(*e))).second);
    EXPECT_EQ(seen.size(), 50u);

    // Starting at 99 shows that an empty table really writes 0 here.
    uint32_t longest = 99;
    OdHashTable empty(OdHashTable::KeyText, nullptr);
    EXPECT_EQ(empty.AverageSearch(longest), 0.0);
    EXPECT_EQ(longest, 0u);
    double average = table.AverageSearch(longest);
    EXPECT_GE(average, 1.0);
    EXPECT_GE(longest, 1u);

    // One bucket of n entries: (n + 1) / 2 comparisons on average.
    OdHashTable chain(OdHashTable::KeyText, nullptr);
    for (const char* k : {"a", "e", "i"})
        chain.ChangeValue(k, nullptr, 1, 0, nullptr);
    // Finding the three entries takes 1, 2 and 3 comparisons, so the average is 6 / 3 = 2.
    EXPECT_DOUBLE_EQ(chain.AverageSearch(longest), 2.0);
    EXPECT_EQ(longest, 3u);
}

TEST(HashTest, SharedTableUnderOneLock)
{
    OdHashTable table(OdHashTable::KeyWord, nullptr);
    OdMTObj lock;
    constexpr uint32_t PerThread = 2000;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < PerThread; ++i) {
                // Each thread gets its own range, 1 to 2000, 2001 to 4000 and so on, so no insert
                // meets a duplicate and the final count must be 8000.
                uint32_t k = t * PerThread + i + 1;
                table.ChangeValue(Word(k), Val(k), 1, 0, &lock);
                // The lookup passes the same lock as the insert, because other threads may be
                // growing the table at that moment.
                EXPECT_EQ(table.GetValue(Word(k), &lock), Val(k));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(table.GetNum(), 4 * PerThread);
    // After the joins only this thread uses the table, so no lock is passed.
    for (uint32_t k = 1; k <= 4 * PerThread; ++k)
        ASSERT_EQ(table.GetValue(Word(k), nullptr), Val(k));
}
