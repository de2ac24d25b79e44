// A transactional index file in a temporary directory, with its indexes of one byte key and the
// cursors a test makes (deleted at the end).
#pragma once

#include "idxtest.h"

#include <odindex/transziv.h>

#include <odcore/odtransres.h>

#include <vector>

// A shadow resource whose level the test sets the way the kernel moves it.
class LevelledShadow : public OdShadowTransaction {
public:
    LevelledShadow() : OdShadowTransaction(nullptr, nullptr) {}
    void SetLevel(int value) { level = value; }
};

class TransZivFixture : public ::testing::Test {
protected:
    void SetUp() override {
        BlkCreateParam* p = new BlkCreateParam();
        p->clusterSize = 512;
        p->modeFlags = 0x3;
        p->initialSize = 16;
        p->growSize = 64;
        ASSERT_EQ(tz.Create(dir.File("objects.idx").c_str(), p, &types, nullptr), 0);
        delete p;
    }
    void TearDown() override {
        for (transaction_cru_t* c : cursors) tz.CruDelete(&c);
        tz.Close();
    }
    // An index of keys of width unsigned bytes and data of the same width.
    int16_t NewIndex(const char* name, uint8_t flags, uint8_t width) {
        membdsc_t d = ByteKey(width);
        int16_t slot = -1;
        EXPECT_EQ(tz.ImCreate(name, 498, 498, flags, width, 1, &d, &slot, 10), 0);
        return slot;
    }
    // Hands key and datum of every entry of the merged view to visit, walking forward (or
    // backward), for keys and data of width bytes.
    template <class Visit>
    void VisitAll(transaction_cru_t* c, bool backward, int32_t width, Visit visit) {
        uint8_t k[256], d[256];
        int32_t kc = width, dc = width;
        int r = backward ? tz.Last(c, &kc, k, &dc, d) : tz.First(c, &kc, k, &dc, d);
        while (r == 0) {
            visit(k, d);
            int32_t n = backward ? -1 : 1;
            kc = width;
            dc = width;
            r = tz.Step(c, 0, &n, &kc, k, &dc, d);
        }
        EXPECT_EQ(r, backward ? 1501 : 1502);
    }
    transaction_cru_t* Cursor(int16_t slot, OdTransactionResource* r) {
        transaction_cru_t* c = nullptr;
        EXPECT_EQ(tz.CruCreate(&c, slot, r), 0);
        cursors.push_back(c);
        return c;
    }

    IdxTempDir dir;
    OdTypeMgr types;
    TransactionZIV tz;
    std::vector<transaction_cru_t*> cursors;
};
