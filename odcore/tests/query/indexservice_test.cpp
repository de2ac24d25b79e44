// The kernel side of the index-service interface: spec lists that own what they hold
// only until it is replaced, status records, and the stub service, real and fake, with its trace.
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odindexstub.h>

#include <odsys/smp_io.h>
#include <odtypes/odobjid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "indextest.h"

namespace {

// A spec that counts its destructions.
class CountedSpec : public OdIndexSpec {
public:
    // The counter belongs to the test and must outlive the spec, because the destructor writes
    // through this pointer. A spec deleted through an OdIndexSpec pointer is counted too, since
    // the destructor overrides a virtual one.
    explicit CountedSpec(int* destroyed) : OdIndexSpec(nullptr, 0), destroyed(destroyed) {}
    ~CountedSpec() override { ++*destroyed; }
    int* destroyed;
};

TEST(IndexSpecList, SetReplacesAndAppendsDeleteByPointerKeepsTheSpec) {
    int destroyed = 0;
    auto* list = new OdIndexSpecList();
    auto* a = new CountedSpec(&destroyed);
    auto* b = new CountedSpec(&destroyed);
    auto* c = new CountedSpec(&destroyed);
    // No gap is filled: position 5 on an empty list puts the spec at position 0, so the count
    // becomes 1 and not 6.
    EXPECT_EQ(list->Set(5, a), 0) << "beyond the last element: appended";
    EXPECT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->At(0), a);
    EXPECT_EQ(list->Set(0, b), 0);
    EXPECT_EQ(destroyed, 1) << "the replaced specification is destroyed";
    EXPECT_EQ(list->Set(1, c), 0);
    // The cast selects the overload that takes a pointer. The test owns c again afterwards, which
    // is why c can still be looked up in vain and then put back into the list.
    EXPECT_EQ(list->Delete(static_cast<const OdIndexSpec*>(c)), 0);
    EXPECT_EQ(destroyed, 1) << "removal by pointer destroys nothing";
    EXPECT_EQ(list->Delete(static_cast<const OdIndexSpec*>(c)), -502);
    EXPECT_EQ(list->Set(1, c), 0);
    // The unsigned literal selects deletion by position. From here on c is a dangling pointer,
    // unlike after the removal by pointer above.
    EXPECT_EQ(list->Delete(1u, 0), 0);
    EXPECT_EQ(destroyed, 2) << "deletion by position destroys";
    EXPECT_EQ(list->Delete(7u, 0), -502);
    // Destroying the list destroys none of what it still holds.
    delete list;
    // The count stays at 2, a through replacement and c through deletion by position. The list
    // still held b when it went, so the test has to free b itself.
    EXPECT_EQ(destroyed, 2);
    delete b;
}

TEST(IndexSpecList, ClearDestroysEveryNonNullSpecification) {
    int destroyed = 0;
    OdIndexSpecList list;
    ASSERT_EQ(list.Set(0, new CountedSpec(&destroyed)), 0);
    // A null element takes up a position like the others, so the next Set goes to position 2.
    // Clear has to step over it, and the count of destructions ends at 2 for three elements.
    ASSERT_EQ(list.Set(1, nullptr), 0);
    ASSERT_EQ(list.Set(2, new CountedSpec(&destroyed)), 0);
    EXPECT_EQ(list.Clear(), 0);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(list.GetCount(), 0u);
}

// At reads the element in place: at every position it answers what the list's Get copies out,
// null past the end, through growth of the storage, removals in front and null elements.
TEST(IndexSpecList, AtAnswersWhatGetCopiesAtEveryPosition) {
    int destroyed = 0;
    OdIndexSpecList list;
    const auto agrees = [&list](const char* step) {
        SCOPED_TRACE(step);
        // Running three positions past the count means that an empty list is still probed at 0, 1
        // and 2.
        for (uint32_t i = 0; i < list.GetCount() + 3; ++i) {
            OdIndexSpec* copied = nullptr;
            // Get tells a stored null (result 0, null copied out) from a missing position (another
            // result). At answers null to both, so callers that need the difference must compare
            // with GetCount.
            const int got = list.OdCList::Get(i, &copied);
            EXPECT_EQ(list.At(i), got == 0 ? copied : nullptr) << "position " << i;
        }
        EXPECT_EQ(list.At(list.GetCount()), nullptr) << "just past the end";
    };
    agrees("empty");
    for (int i = 0; i < 40; ++i) {
        // Nulls land at positions 3, 10, 17, 24, 31 and 38, which leaves 34 real specs among the
        // 40 elements.
        OdIndexSpec* spec = i % 7 == 3 ? nullptr : new CountedSpec(&destroyed);
        ASSERT_EQ(list.Set(list.GetCount(), spec), 0);
    }
    agrees("grown past its first storage, with null elements");
    ASSERT_EQ(list.Delete(0u, 0), 0);
    // Position 0 again, because the elements moved down after the first removal. The null that
    // started at position 3 is now at position 1.
    ASSERT_EQ(list.Delete(0u, 1), 0);
    agrees("the first two removed");
    ASSERT_EQ(list.Set(5, new CountedSpec(&destroyed)), 0);
    agrees("an element replaced");
    EXPECT_EQ(list.Clear(), 0);
    agrees("cleared");
}

TEST(IndexSpec, ExtentTagAndCopy) {
    OdIndexSpec spec(nullptr, OdINDEX_STATE_REBUILD);
    EXPECT_FALSE(spec.IsExtentIndex());
    // IsValid answers 0 here without a service, and also for the spec a real stub creates, so the
    // result does not tell the two apart.
    EXPECT_EQ(spec.IsValid(), 0);
    spec.tag = OdINDEX_TAG_EXTENT;
    EXPECT_TRUE(spec.IsExtentIndex());
    OdIndexSpec copy(spec);
    EXPECT_EQ(copy.stateWord, OdINDEX_STATE_REBUILD);
    EXPECT_EQ(copy.tag, OdINDEX_TAG_EXTENT);
}

TEST(IndexStatus, InformationOwnsItsComponentLengths) {
    OdIndexStatus* status = nullptr;
    {
        auto* info = new OdIndexInformation();
        EXPECT_EQ(info->kind, OdINDEX_STATUS_INDEX);
        info->SetComponentLengths(new uint16_t[2]{4, 8}, 2);
        // The status takes over each array it is given. Nothing else points to the two-element
        // array now, so this second call has to free it as well as set the count to 1.
        info->SetComponentLengths(new uint16_t[1]{12}, 1);
        EXPECT_EQ(info->componentCount, 1);
        status = info;
    }
    delete status;  // through the base: the sanitizer build checks the array is freed
    OdIndexFilterData filter;
    EXPECT_EQ(filter.kind, OdINDEX_STATUS_FILTER);
    EXPECT_EQ(filter.information.kind, OdINDEX_STATUS_INDEX);
}

// The debugger stream exists while the kernel runs.
class StubTest : public KernelTest {
protected:
    // The order matters: the previous sink goes back before the captured one is deleted, so the
    // debugger is not left with a dangling pointer, and both happen before the kernel goes down
    // and takes the debugger with it.
    void TearDown() override {
        if (installed) {
            smp_debug* debugger = GetDebugger();
            debugger->SetImplementation(previous);
            debugger->level = previousLevel;
            delete installed;
        }
        KernelTest::TearDown();
    }
    // Routes the debugger stream into a buffer with the stub's bit (or none).
    void Capture(int32_t level) {
        smp_debug* debugger = GetDebugger();
        ASSERT_NE(debugger, nullptr);
        installed = new CaptureSink();
        previous = debugger->SetImplementation(installed);
        previousLevel = debugger->level;
        debugger->level = level;
    }
    std::string Trace() const { return installed ? installed->out : std::string(); }

    CaptureSink* installed = nullptr;
    _smp_io* previous = nullptr;
    int32_t previousLevel = 0;
};

TEST_F(StubTest, RealStubSucceedsAndHandsOutSpecifications) {
    OdStubIndexService stub(1);
    OdRef ref;
    EXPECT_TRUE(stub.IsReal());
    OdIndexSpec* spec = nullptr;
    EXPECT_EQ(stub.CreateIndex(OdString("NameIdx"), nullptr, spec), 0);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->service, &stub);
    EXPECT_EQ(spec->IsValid(), 0);
    EXPECT_EQ(stub.IsIndexOpen(spec), 1);
    EXPECT_EQ(stub.IsIndexOpen(nullptr), 0);
    EXPECT_EQ(stub.GetNum(spec), 1);
    OdIndexStatus* status = nullptr;
    // Even the real stub has no status to give: the call fails and the pointer stays null, so
    // there is nothing to free.
    EXPECT_EQ(stub.GetStatus(spec, 2, status, nullptr), -5105);
    EXPECT_EQ(status, nullptr);
    float estimate = 0;
    EXPECT_EQ(stub.EvaluateIndex(spec, nullptr, estimate), 0);
    uint32_t bits = 0;
    // Comparing the bits demands exactly this float, with no rounding tolerance.
    std::memcpy(&bits, &estimate, sizeof bits);
    EXPECT_EQ(bits, 0x3F7FF972u);
    EXPECT_EQ(stub.InsertData(spec, nullptr, nullptr), 0);
    // Being real does not mean answering 0 everywhere: the search and the comparison have fixed
    // results of their own.
    EXPECT_EQ(stub.SearchKey(spec, nullptr, ref), -2026);
    EXPECT_EQ(stub.CompareKeys(spec, nullptr, nullptr), -1);
    EXPECT_EQ(stub.HasTransactions(), 0) << "a stub never joins a transaction's list";
    EXPECT_EQ(stub.CanCollect(), 1);
    EXPECT_EQ(stub.cast2OdPositionalIndexService(), nullptr);
    EXPECT_EQ(stub.cast2OdStreamIndexService(), nullptr);
    // The pointer is passed by reference. Closing destroys the spec and clears the caller's
    // variable, so the spec must not be deleted afterwards.
    EXPECT_EQ(stub.CloseIndex(spec), 0);
    EXPECT_EQ(spec, nullptr);
}

TEST_F(StubTest, FakeStubRefusesIndexWorkButOpensAndClosesIndexes) {
    OdStubIndexService fake(0);
    OdIndexSpec* spec = nullptr;
    EXPECT_EQ(fake.OpenIndex(OdString("NameIdx"), nullptr, spec), 0);
    ASSERT_NE(spec, nullptr);
    struct Case {
        const char* name;
        int result;
    };
    // These starting values show who wrote what: 7.0 must survive, while 9 and the address 0x1
    // must be overwritten. The address is never dereferenced.
    float estimate = 7.0f;
    unsigned short changed = 9;
    OdRef ref;
    OdIndexSpec* created = reinterpret_cast<OdIndexSpec*>(0x1);
    // The calls run here, in the order listed, while the array is being filled. By the time the
    // loop starts, the output variables already hold their final values.
    const Case cases[] = {
        {"OpenSession", fake.OpenSession(nullptr)},
        {"CreateIndex", fake.CreateIndex(OdString("x"), nullptr, created)},
        {"DeleteIndex by name", fake.DeleteIndex(OdString("x"), 0)},
        {"InsertData", fake.InsertData(spec, nullptr, nullptr)},
        {"DeleteData", fake.DeleteData(spec, nullptr, nullptr)},
        {"SearchData", fake.SearchData(spec, nullptr, ref)},
        {"CompareKeys", fake.CompareKeys(spec, nullptr, nullptr)},
        {"EvaluateIndex", fake.EvaluateIndex(spec, nullptr, estimate)},
        {"Flush", fake.Flush()},
        {"Query", fake.Query(spec, nullptr)},
        {"IsIndexChanged", fake.IsIndexChanged(OdString("x"), nullptr, changed)},
        {"CommitTransaction", fake.CommitTransaction(nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two exceptions are found by the text of their names, so renaming an entry above
        // means changing it here too.
        const bool succeeds = std::strcmp(c.name, "IsIndexChanged") == 0 ||
                              std::strcmp(c.name, "CommitTransaction") == 0;
        EXPECT_EQ(c.result, succeeds ? 0 : -5115);
    }
    EXPECT_EQ(created, nullptr) << "a refused creation hands out nothing";
    EXPECT_EQ(estimate, 7.0f) << "a refused estimate leaves the value alone";
    EXPECT_EQ(changed, 0);
    // Deleting an open index destroys the index spec even when refused.
    EXPECT_EQ(fake.DeleteIndex(spec), -5115);
    EXPECT_EQ(spec, nullptr);
}

TEST_F(StubTest, TraceWritesOneLinePerOperationOnlyWithItsBit) {
    Capture(0);
    {
        // The inner block makes the stub's destruction part of the check: construction, Flush and
        // destructor must all stay silent without the bit.
        OdStubIndexService quiet(1);
        quiet.Flush();
    }
    EXPECT_EQ(Trace(), "");

    GetDebugger()->level = OdDEBUG_INDEX_STUB;
    // The stub is built after the bit is set because its constructor line is among those expected.
    OdStubIndexService stub(1);
    OdIndexSpec* spec = nullptr;
    stub.OpenIndex(OdString("NameIdx"), nullptr, spec);
    stub.DeleteIndex(OdString("NameIdx"), 1);
    stub.OpenSession(nullptr);
    stub.CanCollect();
    stub.CloseIndex(spec);
    const std::string trace = Trace();
    // Lines that end in an address are matched only up to 0x, since the address differs from run
    // to run. Lines with a fixed result are matched through the line break.
    for (const char* line :
         {"IndexStub::IndexStub stub --> 0x", "IndexStubSpec::IndexStubSpec --> 0x",
          "IndexStub::OpenIndex NameIdx --> 0x", "IndexStub::DeleteIndex NameIdx for update <-- 0\n",
          "IndexStub::OpenSession ??? for open --> 0\n", "IndexStub::CanCollect --> 1\n",
          "IndexStub::CloseIndex <-- 0x", "IndexStubSpec::~IndexStubSpec <-- 0x"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(trace.find(line), std::string::npos) << trace;
    }
    EXPECT_LT(trace.find("IndexStub::CloseIndex"), trace.find("IndexStubSpec::~IndexStubSpec"))
        << "a specification is traced before it is destroyed";
}

}  // namespace
