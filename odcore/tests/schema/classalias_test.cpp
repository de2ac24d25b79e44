// Class-name aliases of a dictionary over pairs kept in memory: one pair per class name and per
// alias under a key, look-ups past the significance of the indexes, removal, and dictionaries
// without alias indexes.
#include <odcore/odclassalias.h>
#include <odcore/odclassdict.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Turns a null StrGet into "", so strings can be compared and sorted without a null check at the
// callers.
std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// Pairs in memory; each extent orders them as its index does: the first significance
// characters of the name, then the key.
class MemoryAliases : public OdAliasStore {
public:
    // Forgets the pairs still stored. Those moved to deleted are left to the destructor of
    // ClassAliasTest, so no pair is forgotten twice.
    ~MemoryAliases() override {
        for (OdClassNameAlias* pair : pairs) pair->Forget();
    }

    class Extent : public OdAliasExtent {
    public:
        Extent(MemoryAliases& owner, bool byAlias) : owner(owner), byAlias(byAlias) {}
        // Positions the cursor on the first pair not below the wanted key and lends that pair even
        // when it does not match. With (A, K) and (A, L) stored, a search for (A, KK) returns
        // -2026 yet hands out (A, L), so a caller has to give found back after a miss too, unless
        // it is null.
        int Search(const OdString& name, const OdString& key, OdClassNameAlias*& found) override {
            // Works on a copy, so a later Store or Delete does not shift the cursor. The copy may
            // still name a deleted pair, which is why Delete keeps such pairs alive.
            sorted = owner.pairs;
            // Stable, so pairs whose keys agree after cutting stay in the order they were stored.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [this](OdClassNameAlias* a, OdClassNameAlias* b) {
                                 return Key(a) < Key(b);
                             });
            // The wanted name is cut as the stored ones are; otherwise a longer name could never
            // equal its key.
            const auto wanted = std::make_pair(Prefix(Text(name)), Text(key));
            cursor = 0;
            while (cursor < sorted.size() && Key(sorted[cursor]) < wanted) ++cursor;
            found = cursor < sorted.size() ? sorted[cursor] : nullptr;
            if (found) ++owner.lent;
            return found && Key(found) == wanted ? 0 : -2026;
        }
        // Steps on without comparing names: the caller has to notice when the pairs no longer
        // match what it searched for. At the end next is left as it was and nothing is lent.
        int Next(OdClassNameAlias*& next) override {
            if (++cursor >= sorted.size()) return -2005;
            next = sorted[cursor];
            ++owner.lent;
            return 0;
        }
        // Lowers the count and no more; the pair stays with the store.
        void Unget(OdClassNameAlias*) override { --owner.lent; }

    private:
        // An alias counts with 50 characters, a class name with 20. Twenty times "c" followed by
        // "First" or by "Second" gives the same prefix. The key is never cut.
        std::string Prefix(const std::string& name) const {
            return name.substr(0, byAlias ? 50 : 20);
        }
        std::pair<std::string, std::string> Key(OdClassNameAlias* pair) const {
            return {Prefix(Text(byAlias ? pair->aliasClassName : pair->odaxClassName)),
                    Text(pair->odaxKey)};
        }
        MemoryAliases& owner;
        bool byAlias;
        std::vector<OdClassNameAlias*> sorted;
        size_t cursor = 0;
    };

    // Counts the attempt before it can fail, so opens includes failed ones. The new extent passes
    // to the caller; the store keeps no pointer to it.
    int OpenExtent(int byAlias, OdAliasExtent*& extent) override {
        ++opens;
        if (openError) return openError;
        extent = new Extent(*this, byAlias != 0);
        return 0;
    }
    // Stores a copy of its own, so the caller's object may go away after the call.
    int Store(OdClassNameAlias* alias) override {
        pairs.push_back(new OdClassNameAlias(alias->odaxClassName, alias->odaxKey,
                                             alias->aliasClassName));
        return 0;
    }
    // Looks for the object itself, not for equal names, so the caller has to pass a pair that an
    // extent lent it.
    int Delete(OdClassNameAlias* alias) override {
        auto it = std::find(pairs.begin(), pairs.end(), alias);
        if (it == pairs.end()) return -2026;
        pairs.erase(it);
        deleted.push_back(alias);  // released with the store: the extent may still lend it
        return 0;
    }

    std::vector<OdClassNameAlias*> pairs;
    std::vector<OdClassNameAlias*> deleted;
    // When not 0, OpenExtent returns this value and makes no extent; setting it back to 0 lets the
    // next attempt succeed.
    int openError = 0;
    int opens = 0;
    int lent = 0;  // objects handed out and not given back
};

// Ties a dictionary to the store in memory. The store is declared before the dictionary, so the
// dictionary, which holds a pointer to it, is destroyed first.
class ClassAliasTest : public ::testing::Test {
protected:
    ~ClassAliasTest() override {
        for (OdClassNameAlias* pair : store.deleted) pair->Forget();
    }
    void SetUp() override { dict.SetAliasStore(&store); }
    MemoryAliases store;
    OdClassDict dict;
};

// Under key K the class name A and the alias X are each taken once, so (A, Y) and (B, X) both fail
// with -2028. Key L is a separate space, where A may have the alias Y.
TEST_F(ClassAliasTest, OnePairPerClassNameAndPerAliasUnderAKey) {
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), 0);
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("Y")), -2028);
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("B"), OdString("K"), OdString("X")), -2028);
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("L"), OdString("Y")), 0);
    EXPECT_EQ(store.pairs.size(), 2u);
    // Refused registrations have borrowed pairs as well while checking, and must have given them
    // back.
    EXPECT_EQ(store.lent, 0);

    OdString out;
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), 0);
    EXPECT_EQ(Text(out), "X");
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("L"), out), 0);
    EXPECT_EQ(Text(out), "Y");
    EXPECT_EQ(dict.GetODAXClassName(OdString("X"), OdString("K"), out), 0);
    EXPECT_EQ(Text(out), "A");
    // The old text in out shows that a look-up that fails does not touch the result.
    out = "unchanged";
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("M"), out), -2026);
    EXPECT_EQ(dict.GetODAXClassName(OdString("Z"), OdString("K"), out), -2026);
    EXPECT_EQ(Text(out), "unchanged");
    EXPECT_EQ(store.lent, 0);
    EXPECT_EQ(store.opens, 2);  // both extents, once
}

// Both names have the same 20 indexed characters, so a search for either lands on the pair of
// First, which was stored earlier. Finding Second takes a step with Next and a comparison of the
// whole names. Registering Second also shows that an equal prefix does not count as a duplicate.
TEST_F(ClassAliasTest, NamesAgreeingBeyondTheIndexedCharactersAreToldApart) {
    const std::string common(20, 'c');
    const OdString first((common + "First").c_str());
    const OdString second((common + "Second").c_str());
    ASSERT_EQ(dict.RegisterAliasClassName(first, OdString("K"), OdString("One")), 0);
    ASSERT_EQ(dict.RegisterAliasClassName(second, OdString("K"), OdString("Two")), 0);
    OdString out;
    EXPECT_EQ(dict.GetAliasClassName(second, OdString("K"), out), 0);
    EXPECT_EQ(Text(out), "Two");
    EXPECT_EQ(dict.GetAliasClassName(first, OdString("K"), out), 0);
    EXPECT_EQ(Text(out), "One");
    const OdString third((common + "Third").c_str());
    EXPECT_EQ(dict.GetAliasClassName(third, OdString("K"), out), -2026);
    EXPECT_EQ(store.lent, 0);
}

// Removal goes by alias and key, and a wrong key removes nothing. One pair serves both directions,
// so afterwards neither name is found.
TEST_F(ClassAliasTest, RemovedPairIsGone) {
    ASSERT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), 0);
    EXPECT_EQ(dict.RemoveAliasClassName(OdString("X"), OdString("L")), -2026);
    EXPECT_EQ(dict.RemoveAliasClassName(OdString("X"), OdString("K")), 0);
    OdString out;
    EXPECT_EQ(dict.GetODAXClassName(OdString("X"), OdString("K"), out), -2026);
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), -2026);
    // The name is free again.
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("B"), OdString("K"), OdString("X")), 0);
    EXPECT_EQ(store.lent, 0);
}

// An open that fails with -2020 means there are no indexes: look-ups report -2026, and state 2
// remembers it, so that later calls do not open again.
TEST_F(ClassAliasTest, DictionaryWithoutAliasIndexes) {
    store.openError = -2020;
    OdString out("unchanged");
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), -2026);
    EXPECT_EQ(dict.GetAliases().GetState(), 2);
    EXPECT_EQ(dict.GetODAXClassName(OdString("X"), OdString("K"), out), -2026);
    EXPECT_EQ(dict.RemoveAliasClassName(OdString("X"), OdString("K")), -2026);
    EXPECT_EQ(Text(out), "unchanged");
    EXPECT_EQ(store.opens, 1);  // not tried again until closed
    // Registering still stores the pair.
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), 0);
    EXPECT_EQ(store.pairs.size(), 1u);

    // Close takes the state back to 1, and the next look-up opens the extents. It finds the pair
    // stored in the meantime, since a search sorts the current pairs.
    dict.GetAliases().Close();
    EXPECT_EQ(dict.GetAliases().GetState(), 1);
    store.openError = 0;
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), 0);
    EXPECT_EQ(Text(out), "X");
}

// Unlike -2020, this error reaches the caller as it is and the state stays 1, so the next call
// tries again. A registration that meets it stores nothing.
TEST_F(ClassAliasTest, OtherOpenFailuresAreReturnedAndRetried) {
    store.openError = -2030;
    OdString out;
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), -2030);
    EXPECT_EQ(dict.GetAliases().GetState(), 1);
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), -2030);
    EXPECT_TRUE(store.pairs.empty());
    store.openError = 0;
    EXPECT_EQ(dict.RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), 0);
}

TEST(ClassAliasNoStore, LookUpsFindNothing) {
    OdClassDict dict;
    OdString out;
    EXPECT_EQ(dict.GetAliasClassName(OdString("A"), OdString("K"), out), -2026);
    EXPECT_EQ(dict.RemoveAliasClassName(OdString("X"), OdString("K")), -2026);
}

// The order is class name, key, alias, as in RegisterAliasClassName; RemoveAliasClassName and
// GetODAXClassName take the alias first and then the key.
TEST(ClassAliasPair, NewPairHoldsItsThreeNames) {
    OdClassNameAlias pair(OdString("A"), OdString("K"), OdString("X"));
    EXPECT_EQ(Text(pair.odaxClassName), "A");
    EXPECT_EQ(Text(pair.odaxKey), "K");
    EXPECT_EQ(Text(pair.aliasClassName), "X");
    EXPECT_EQ(pair.GetClassIdentifier(), OdClassNameAlias::ClassIdentifier);
}

}  // namespace
