// Conditions answered from the stored record's bytes against the same conditions answered through
// the class buffer: every condition kind is run both ways over the same objects, and the answers,
// statuses and result lists must agree (doubles with NaN, infinities and -0.0, strings of several
// code sets and patterns, arrays, a derived class with members of its own, and ORs that mix an
// indexed branch with unindexed ones).
#include <odcore/odbuffer.h>
#include <odcore/odcompareobj.h>
#include <odcore/odqtcmparg.h>
#include <odbasics/memfile.h>
#include <odtypes/odtypemgr.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bucketquerytest.h"
#include "qt_storedvalues.h"

class Reading : public OdObject {
    OD_TEST_CLASS_COMMON(Reading, OdObject)

    int32_t code = 0;
    double level = 0;
    OdString label;
    int32_t marks[3] = {};
    int16_t grade = 0;
};
inline const OdClassIdentifier Reading::ClassIdentifier(1, 210, nullptr);

class LateReading : public Reading {
    OD_TEST_CLASS_COMMON(LateReading, Reading)

    double delay = 0;
};
inline const OdClassIdentifier LateReading::ClassIdentifier(1, 211, nullptr);

namespace {

using samples::OffsetOf;

// Member positions of Reading.
constexpr uint16_t kCode = 0, kLevel = 1, kLabel = 2, kMarks = 3, kGrade = 4;
const OdClassId kReading(210, 1);

int32_t ReadingOffset(const OdClassIdentifier* defining, int, int member, void*) {
    if (defining && *defining == LateReading::ClassIdentifier)
        return member == 0 ? OffsetOf(&LateReading::delay) : -1;
    switch (member) {
        case 0: return OffsetOf(&Reading::code);
        case 1: return OffsetOf(&Reading::level);
        case 2: return OffsetOf(&Reading::label);
        case 3: return OffsetOf(&Reading::marks);
        case 4: return OffsetOf(&Reading::grade);
        default: return -1;
    }
}

class ReadingClasses {
public:
    ReadingClasses() {
        rows[0] = OdFactoryTab{&Reading::ClassIdentifier, &samples::Make<Reading>, &ReadingOffset,
                               nullptr, nullptr, {}, sizeof(Reading), nullptr};
        rows[1] = OdFactoryTab{&LateReading::ClassIdentifier, &samples::Make<LateReading>,
                               &ReadingOffset, nullptr, nullptr, {}, sizeof(LateReading), nullptr};
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBases[1] = {&object};
    OdInheritFactory reading{0, OdString("Reading")};
    OdInheritFactory* readingBases[1] = {&reading};
    OdMemberFactory code{1, 0, 0, static_cast<char>(OdT_LONG), OdString("code"), 0};
    OdMemberFactory level{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("level"), 0};
    OdMemberFactory label{1, 0, 0, static_cast<char>(OdT_STRING), OdString("label"), 0};
    OdMemberFactory marks{1, 0, 0, static_cast<char>(OdT_LONG), OdString("marks"), 3};
    OdMemberFactory grade{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("grade"), 0};
    OdMemberFactory* readingMembers[5] = {&code, &level, &label, &marks, &grade};
    OdMemberFactory delay{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("delay"), 0};
    OdMemberFactory* lateMembers[1] = {&delay};
    OdClassFactory readingFactory{kReading, 4, 1, OdString("Reading"), 0, 1, objectBases,
                                  5, readingMembers, 0, nullptr};
    OdClassFactory lateFactory{OdClassId(211, 1), 4, 1, OdString("LateReading"), 0, 1,
                               readingBases, 1, lateMembers, 0, nullptr};
    OdMetaTypeFactory* list[3] = {&readingFactory, &lateFactory, nullptr};
    OdFactoryTab rows[3] = {};  // ends with an empty row
};

// The labels stored: the same word in several code sets, case and accent variants, the empty
// text and a text that holds a wildcard character.
OdString Label(int i) {
    switch (i % 9) {
        case 0: return OdString("r\xE9sum\xE9");
        case 1: {
            OdString mac(OdCS_MAC, 0);
            mac = "r\xE9sum\xE9";
            return mac;
        }
        case 2: return OdString(u"r\u00E9sum\u00E9");
        case 3: return OdString("resume");
        case 4: return OdString("RESUME");
        case 5: return OdString();
        case 6: return OdString("r*");
        case 7: return OdString("zeta");
        default: return OdString(u"\u4E2D\u6587");
    }
}

double Level(int i) {
    const double levels[] = {0.0, -0.0, 1.5, -2.25, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e300, 7.0, -1e-300};
    return levels[i % 10];
}

struct RecordSample;

// Readings on a new database: Reading with the index "byCode", every fifth object a LateReading.
class StoredValueComparisonTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Set("useIndexes", "byCode", {"schemata", "readings", "classes", "Reading"});
        Set("members", "code", {"schemata", "readings", "indexes", "byCode"});
        dict = new OdClassDict();  // the kernel's end destroys the listed dictionary
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, readings.List(), readings.Rows(),
                                          OdString("readings")),
                  0);
        reading = ClassOf(210);
        late = ClassOf(211);
        ASSERT_TRUE(reading && late);
        if (reading->GetDerived().empty()) reading->AddDerived(late->handle);
        for (OdMetaPersClass* cls : {reading, late}) {
            ASSERT_EQ(cls->ReadAttributes(Config(), dict), 0);
            ASSERT_EQ(OdPrepareClassIndexes(cls), 0);
        }
        ASSERT_EQ(base.Connect(OdString("")), 0);
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("readings"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        ASSERT_EQ(base.Open(OdString("readings"), 0, dict, 0), 0);
        for (int i = 0; i < 45; ++i) {
            Reading* r = i % 5 == 4 ? new LateReading() : new Reading();
            ASSERT_EQ(r->Assign(&base), 0);
            r->code = i % 6;
            r->level = Level(i);
            r->label = Label(i);
            for (int k = 0; k < 3; ++k) r->marks[k] = (i + k) % 4;
            r->grade = static_cast<int16_t>(i % 3 - 1);
            if (auto* l = dynamic_cast<LateReading*>(r)) l->delay = Level(i + 3);
            ASSERT_EQ(r->Store(), 0);
            OdRef ref;
            r->GetRef(ref);
            refs.push_back(ref);
            r->Forget();
        }
    }
    void TearDown() override {
        OdSetStoredValueComparison(true);
        OdSetDirectRecordCompare(true);
        OdSetStoredValuePrograms(true);
        BucketQueryTest::TearDown();
    }

    // The references the bucket query of Reading finds, and its result.
    int RunOnReadings(const std::function<void(OdQuery&)>& write, std::vector<OdRef>& found) {
        OdQuery q = NewQuery();
        write(q);
        return Run(q, found, 210, 210);
    }
    // Every condition's query on Reading with a process switch on and off.
    void ExpectQueriesAlikeEitherWay(void (*turn)(bool));
    // The records of Reading's objects behind their headers ("whole", the first of them in
    // as many samples as every fixed part can be seen, they come first), then the first one
    // damaged: parts behind the end or at its last byte, cut behind or inside the fixed data,
    // cut inside the part table.
    void ReadRecordSamples(std::vector<RecordSample>& samples);
    // Buffer arguments of a record of Reading whose bytes are the sample's.
    OdQTBufCmpArgs ArgsOn(const RecordSample& sample);
    std::unique_ptr<OdQTElem> Tree(const std::function<void(OdQuery&)>& write) {
        OdQuery q = NewQuery();
        write(q);
        OdQTElem* root = nullptr;
        uint16_t sorts = 0;
        OdQTContext context{&base, reading};
        EXPECT_EQ(BuildSubTree(context, &q, 0, &sorts, root, nullptr), 0);
        return std::unique_ptr<OdQTElem>(root);
    }

    ReadingClasses readings;
    OdMetaPersClass* reading = nullptr;
    OdMetaPersClass* late = nullptr;
    std::vector<OdRef> refs;
};

void Long(OdQuery& q, uint16_t position, int32_t value, uint16_t op) {
    ASSERT_EQ(q.PutMember(kReading, position, OdT_LONG, 1, &value, op, 1, 0), 0);
}
void Short(OdQuery& q, uint16_t position, int16_t value, uint16_t op) {
    ASSERT_EQ(q.PutMember(kReading, position, OdT_SHORT, 1, &value, op, 1, 0), 0);
}
void Double(OdQuery& q, uint16_t position, double value, uint16_t op) {
    ASSERT_EQ(q.PutMember(kReading, position, OdT_DOUBLE, 1, &value, op, 1, 0), 0);
}
void Text(OdQuery& q, const OdString& value, uint16_t op) {
    ASSERT_EQ(q.PutMember(kReading, kLabel, OdT_STRING, 1, &value, op, 1, 0), 0);
}
void Bool(OdQuery& q, uint8_t op) { ASSERT_EQ(q.SetBoolOp(op), 0); }
// delay < 1: the member of LateReading.
void DelayBelowOne(OdQuery& q) {
    const double limit = 1.0;
    ASSERT_EQ(q.PutMember(OdClassId(211, 1), 0, OdT_DOUBLE, 1, &limit, OdCMPOP_LESS, 1, 0), 0);
}

constexpr uint16_t kExact = 0x10;  // the text is no pattern
constexpr uint16_t kNotEqual = OdCMPOP_LESS | OdCMPOP_GREATER;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

struct Condition {
    const char* name;
    std::function<void(OdQuery&)> write;
    bool fromBytes;  // Reading's records answered from their bytes (else through the class buffer)
};

const Condition kConditions[] = {
    {"long =", [](OdQuery& q) { Long(q, kCode, 3, OdCMPOP_EQUAL); }, true},
    {"short <", [](OdQuery& q) { Short(q, kGrade, 0, OdCMPOP_LESS); }, true},
    {"double <", [](OdQuery& q) { Double(q, kLevel, 1.0, OdCMPOP_LESS); }, true},
    {"double = 0 (and -0)", [](OdQuery& q) { Double(q, kLevel, 0.0, OdCMPOP_EQUAL); }, true},
    {"double = -0", [](OdQuery& q) { Double(q, kLevel, -0.0, OdCMPOP_EQUAL); }, true},
    {"double >=", [](OdQuery& q) { Double(q, kLevel, -2.25, OdCMPOP_GREATER_EQUAL); }, true},
    {"double <>", [](OdQuery& q) { Double(q, kLevel, 7.0, kNotEqual); }, true},
    {"double = NaN", [](OdQuery& q) { Double(q, kLevel, kNaN, OdCMPOP_EQUAL); }, true},
    {"double < NaN", [](OdQuery& q) { Double(q, kLevel, kNaN, OdCMPOP_LESS); }, true},
    {"double > -inf", [](OdQuery& q) { Double(q, kLevel, -kInfinity, OdCMPOP_GREATER); }, true},
    {"string = exact",
     [](OdQuery& q) { Text(q, OdString("r\xE9sum\xE9"), OdCMPOP_EQUAL | kExact); }, true},
    {"string = unicode",
     [](OdQuery& q) { Text(q, OdString(u"r\u00E9sum\u00E9"), OdCMPOP_EQUAL | kExact); }, true},
    {"string = pattern", [](OdQuery& q) { Text(q, OdString("r*"), OdCMPOP_EQUAL); }, true},
    {"string = empty", [](OdQuery& q) { Text(q, OdString(), OdCMPOP_EQUAL | kExact); }, true},
    {"string < ", [](OdQuery& q) { Text(q, OdString("s"), OdCMPOP_LESS | kExact); }, true},
    {"string >= case",
     [](OdQuery& q) { Text(q, OdString("RESUME"), OdCMPOP_GREATER_EQUAL | kExact); }, true},
    {"array = (any item)", [](OdQuery& q) { Long(q, kMarks, 2, OdCMPOP_EQUAL); }, true},
    {"not", [](OdQuery& q) {
         Bool(q, OdBOOL_NOT);
         Double(q, kLevel, 0.5, OdCMPOP_GREATER);
     }, true},
    {"and", [](OdQuery& q) {
         Bool(q, OdBOOL_AND);
         Double(q, kLevel, 0.0, OdCMPOP_GREATER_EQUAL);
         Text(q, OdString("r*"), OdCMPOP_EQUAL);
     }, true},
    {"xor", [](OdQuery& q) {
         Bool(q, OdBOOL_XOR);
         Short(q, kGrade, 0, OdCMPOP_EQUAL);
         Double(q, kLevel, 0.0, OdCMPOP_LESS);
     }, true},
    {"or: indexed or unindexed string", [](OdQuery& q) {
         Bool(q, OdBOOL_OR);
         Long(q, kCode, 2, OdCMPOP_EQUAL);
         Text(q, OdString("zeta"), OdCMPOP_EQUAL | kExact);
     }, true},
    {"or: indexed range or unindexed double", [](OdQuery& q) {
         Bool(q, OdBOOL_OR);
         Bool(q, OdBOOL_AND);
         Long(q, kCode, 1, OdCMPOP_GREATER_EQUAL);
         Long(q, kCode, 3, OdCMPOP_LESS);
         Double(q, kLevel, 1.0, OdCMPOP_GREATER);
     }, true},
    // The index road's candidates, checked against the unindexed branch.
    {"and: indexed and unindexed double", [](OdQuery& q) {
         Bool(q, OdBOOL_AND);
         Long(q, kCode, 2, OdCMPOP_EQUAL);
         Double(q, kLevel, 1.0, OdCMPOP_LESS);
     }, true},
    {"and: indexed range and unindexed string", [](OdQuery& q) {
         Bool(q, OdBOOL_AND);
         Bool(q, OdBOOL_AND);
         Long(q, kCode, 1, OdCMPOP_GREATER_EQUAL);
         Long(q, kCode, 4, OdCMPOP_LESS);
         Text(q, OdString("r*"), OdCMPOP_EQUAL);
     }, true},
    {"or: unindexed or unindexed", [](OdQuery& q) {
         Bool(q, OdBOOL_OR);
         Double(q, kLevel, kNaN, OdCMPOP_EQUAL);
         Text(q, OdString(), OdCMPOP_EQUAL | kExact);
     }, true},
    // Records of the base class have no such member (-2105 either way); those of the derived
    // class are read from their bytes.
    {"member of the derived class", DelayBelowOne, false},
    {"sort member: through the class buffer", [](OdQuery& q) {
         Bool(q, OdBOOL_AND);
         Double(q, kLevel, 0.0, OdCMPOP_GREATER_EQUAL);
         ASSERT_EQ(q.PutSortMember(kReading, kLabel, OdT_STRING, 1, 0, -1, -1, 0), 0);
     }, false},
};

// Every condition's query with a process switch on and off (turned on again): the same result,
// the same objects of the same classes in the same order.
void StoredValueComparisonTest::ExpectQueriesAlikeEitherWay(void (*turn)(bool)) {
    for (const Condition& c : kConditions) {
        SCOPED_TRACE(c.name);
        std::vector<OdRef> found[2];
        int results[2];
        for (int way = 0; way < 2; ++way) {
            turn(way == 0);
            results[way] = RunOnReadings(c.write, found[way]);
        }
        turn(true);
        EXPECT_EQ(results[0], results[1]);
        ASSERT_EQ(found[0].size(), found[1].size());
        for (size_t i = 0; i < found[0].size(); ++i) {
            EXPECT_TRUE(found[0][i].GetObjId() == found[1][i].GetObjId()) << i;
            EXPECT_EQ(found[0][i].GetClassId().GetClass(), found[1][i].GetClassId().GetClass());
        }
    }
}

TEST_F(StoredValueComparisonTest, EveryConditionAnswersAsThroughTheClassBuffer) {
    for (const Condition& c : kConditions) {
        SCOPED_TRACE(c.name);
        auto tree = Tree(c.write);
        ASSERT_NE(tree, nullptr);
        OdSetStoredValueComparison(true);
        EXPECT_EQ(OdTreeReadsStoredValues(tree.get(), &base, reading), c.fromBytes);

        // Object by object: the same answer and the same status either way.
        for (size_t i = 0; i < refs.size(); ++i) {
            SCOPED_TRACE(i);
            short answers[2];
            int statuses[2];
            for (int way = 0; way < 2; ++way) {
                OdSetStoredValueComparison(way == 0);
                OdQTBufCmpArgs args;
                args.ref = refs[i];
                answers[way] = base.GetMgr()->CompareObject(tree.get(), &args, nullptr, nullptr,
                                                            statuses[way]);
            }
            EXPECT_EQ(answers[0], answers[1]);
            EXPECT_EQ(statuses[0], statuses[1]);
        }

        // The whole query: the same result, the same objects in the same order.
        std::vector<OdRef> found[2];
        int results[2];
        for (int way = 0; way < 2; ++way) {
            OdSetStoredValueComparison(way == 0);
            results[way] = RunOnReadings(c.write, found[way]);
        }
        EXPECT_EQ(results[0], results[1]);
        ASSERT_EQ(found[0].size(), found[1].size());
        for (size_t i = 0; i < found[0].size(); ++i) {
            EXPECT_TRUE(found[0][i].GetObjId() == found[1][i].GetObjId()) << i;
            EXPECT_EQ(found[0][i].GetClassId().GetClass(), found[1][i].GetClassId().GetClass());
        }
    }
}

// Whether a tree is read from the bytes is decided per class of the records met: a member of the
// derived class is found in its records only.
TEST_F(StoredValueComparisonTest, EachClassDecidesForItsOwnRecords) {
    auto tree = Tree(DelayBelowOne);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(OdTreeReadsStoredValues(tree.get(), &base, late));
    EXPECT_FALSE(OdTreeReadsStoredValues(tree.get(), &base, reading));
    EXPECT_TRUE(OdTreeReadsStoredValues(tree.get(), &base, late));
    OdSetStoredValueComparison(false);
    EXPECT_FALSE(OdTreeReadsStoredValues(tree.get(), &base, late));
}

// A condition the data cannot satisfy anyway still finds nothing, and one every object meets
// finds all of them: the two ends of the comparison read from the bytes.
TEST_F(StoredValueComparisonTest, BytesAnswerTheEndsOfTheRange) {
    std::vector<OdRef> found;
    ASSERT_EQ(RunOnReadings([](OdQuery& q) { Short(q, kGrade, 5, OdCMPOP_GREATER); }, found), 0);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(RunOnReadings([](OdQuery& q) { Short(q, kGrade, -1, OdCMPOP_GREATER_EQUAL); },
                            found),
              0);
    EXPECT_EQ(found.size(), refs.size());
}


// The straight compare of one value from a record's bytes against the general way (loaded into a
// holder, compared by the type manager) on stored values of every form: whenever it reads the
// bytes it consumes as many and answers the same compare result; what it declines the general
// way decides.
struct StoredSample {
    std::vector<unsigned char> bytes;
    uint32_t length;  // the record ends here (may cut the value)
};

uint32_t GeneralCompare(const OdTypeMgr& types, char type, const StoredSample& sample,
                        const void* value, uint16_t flags, int32_t fixedLength, int& cmp) {
    void* holder = types.Create(type, 1);
    const uint32_t n = OdLoadRecordValue(types, sample.bytes.data(), sample.length, 0, holder,
                                         type, 1, fixedLength);
    if (n != 0) {
        int status = 0;
        cmp = types.Cmp(type, 0, holder, 0, value, flags, 1, 8, status);
        EXPECT_EQ(status, 0);
    }
    types.Delete(type, holder, 1);
    return n;
}

// Every sample against every given value: the number of samples read straight.
int ExpectSameAsGeneral(const OdTypeMgr& types, char type, int32_t fixedLength,
                        const std::vector<StoredSample>& samples, const void* values,
                        size_t valueCount, size_t valueSize, uint16_t flags) {
    const uint8_t kind = OdRecordCompareKind(types, type, 1, fixedLength);
    EXPECT_NE(kind, OdRECORD_COMPARE_GENERAL);
    int straight = 0;
    for (size_t s = 0; s < samples.size(); ++s) {
        for (size_t v = 0; v < valueCount; ++v) {
            SCOPED_TRACE(testing::Message() << "sample " << s << " value " << v);
            const void* value = static_cast<const unsigned char*>(values) + v * valueSize;
            int general = 7, direct = 9;
            const uint32_t g = GeneralCompare(types, type, samples[s], value, flags, fixedLength,
                                              general);
            const uint32_t d = OdCompareRecordValue(kind, samples[s].bytes.data(),
                                                    samples[s].length, 0, value, flags, direct);
            if (d == 0) continue;
            ++straight;
            EXPECT_EQ(d, g);
            EXPECT_EQ(direct, general);
        }
    }
    return straight;
}

StoredSample Stored(const OdTypeMgr& types, char type, const void* value) {
    StoredSample s;
    const int32_t n = types.DiskLenGet(type, value, 1, 1, 8);
    s.bytes.assign(static_cast<size_t>(n > 0 ? n : 0) + 8, 0xEE);
    EXPECT_EQ(types.Store(type, s.bytes.data(), value, 1, 1), n);
    s.length = static_cast<uint32_t>(n);
    return s;
}

// Every value stored, and the first of them in a record that ends inside it, against every
// value: the number read straight (all but the cut one).
template <typename T, size_t N>
int StoredNumbersAnswerAlike(const OdTypeMgr& types, char type, const T (&values)[N]) {
    std::vector<StoredSample> samples;
    for (const T& v : values) samples.push_back(Stored(types, type, &v));
    samples.push_back(samples[0]);
    samples.back().length = sizeof(T) - 1;
    return ExpectSameAsGeneral(types, type, sizeof(T), samples, values, N, sizeof(T), 0);
}

TEST_F(StoredValueComparisonTest, StraightCompareOfStoredNumbersAnswersAsTheTypeManager) {
    const OdTypeMgr& types = *base.GetTypeMgr();
    const double doubles[] = {0.0, -0.0, 1.5, -2.25, kInfinity, -kInfinity, kNaN, 1e300};
    EXPECT_EQ(StoredNumbersAnswerAlike(types, OdT_DOUBLE, doubles), 8 * 8);
    const int32_t longs[] = {0, -1, 1, INT32_MIN, INT32_MAX};
    EXPECT_EQ(StoredNumbersAnswerAlike(types, OdT_LONG, longs), 5 * 5);
    const int16_t shorts[] = {0, -1, 1, INT16_MIN, INT16_MAX};
    EXPECT_EQ(StoredNumbersAnswerAlike(types, OdT_SHORT, shorts), 5 * 5);
}

TEST_F(StoredValueComparisonTest, StraightCompareOfStoredStringsAnswersAsTheTypeManager) {
    const OdTypeMgr& types = *base.GetTypeMgr();
    std::vector<StoredSample> samples;
    for (int i = 0; i < 9; ++i) {
        const OdString label = Label(i);
        samples.push_back(Stored(types, OdT_STRING, &label));
    }
    const OdString longText(std::string(300, 'q').c_str());
    samples.push_back(Stored(types, OdT_STRING, &longText));
    // The same bytes cut by the record's end, with the text's zero replaced, and the older form
    // (length, text, zero) and a length too short for the current form.
    StoredSample cut = samples[0];
    cut.length -= 1;
    samples.push_back(cut);
    StoredSample unterminated = samples[0];
    unterminated.bytes[unterminated.length - 2] = 'x';
    samples.push_back(unterminated);
    samples.push_back(StoredSample{{5, 0, 'z', 'e', 't', 'a', 0, 0xEE}, 7});
    samples.push_back(StoredSample{{3, 0, 1, 0, 0, 0xEE}, 5});

    const OdString given[] = {OdString("r\xE9sum\xE9"), OdString(u"r\u00E9sum\u00E9"),
                              OdString("RESUME"),       OdString("r*"),
                              OdString(),               OdString("zeta"),
                              longText};
    for (uint16_t flags : {uint16_t{0}, kExact}) {
        SCOPED_TRACE(flags);
        const int straight = ExpectSameAsGeneral(types, OdT_STRING, 0, samples, given,
                                                 std::size(given), sizeof(OdString), flags);
        // The 8-bit texts in the current form are read straight, the rest is declined.
        EXPECT_GT(straight, 0);
        EXPECT_LT(straight, static_cast<int>(samples.size() * std::size(given)));
    }
}

// With the straight compare off the queries answer as with it on.
TEST_F(StoredValueComparisonTest, QueriesAnswerAlikeWithAndWithoutTheStraightCompare) {
    ExpectQueriesAlikeEitherWay(OdSetDirectRecordCompare);
}

}  // namespace

namespace {

// A stored record of Reading behind its header, whole or damaged, and where it ends.
struct RecordSample {
    const char* name;
    std::vector<unsigned char> bytes;
    uint32_t length;
};

// Sets the part-table word at offset of a record's bytes.
void SetPartWord(std::vector<unsigned char>& bytes, uint32_t offset, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<unsigned char>(value >> (8 * k));
}

}  // namespace

void StoredValueComparisonTest::ReadRecordSamples(std::vector<RecordSample>& samples) {
    OdBucket* bucket = nullptr;
    ASSERT_EQ(base.GetMgr()->GetBucket(kReading, bucket, 1), 0);
    auto* local = dynamic_cast<OdLocalBucket*>(bucket);
    ASSERT_NE(local, nullptr);
    for (const OdRef& ref : refs) {
        if (ref.GetClassId().GetClass() != 210) continue;
        MemFile image(0, 4096);
        const unsigned char* bytes = nullptr;
        uint32_t total = 0;
        ASSERT_EQ(local->ReadForScan(ref, image, bytes, total), 0);
        std::vector<unsigned char> record(bytes + OdRECORD_HEADER_SIZE, bytes + total);
        const auto length = static_cast<uint32_t>(record.size());
        samples.push_back({"whole", std::move(record), length});
    }
    ASSERT_GE(samples.size(), 9u);
    const uint32_t table = 4 * (uint32_t{reading->numVarMembers} + 1);
    ASSERT_GT(table, 4u);
    const RecordSample first = samples[0];
    RecordSample outside{"parts behind the end", first.bytes, first.length};
    for (uint32_t at = 0; at + 4 < table; at += 4) SetPartWord(outside.bytes, at, first.length + 1);
    samples.push_back(outside);
    RecordSample lastByte{"parts at the last byte", first.bytes, first.length};
    for (uint32_t at = 0; at + 4 < table; at += 4) SetPartWord(lastByte.bytes, at, first.length - 1);
    samples.push_back(lastByte);
    samples.push_back({"cut behind the fixed data", first.bytes, table + reading->fixedDiskSize});
    samples.push_back({"cut inside the fixed data", first.bytes, table + 2});
    samples.push_back({"cut inside the part table", first.bytes, 2});
}

OdQTBufCmpArgs StoredValueComparisonTest::ArgsOn(const RecordSample& sample) {
    OdQTBufCmpArgs args;
    args.base = &base;
    args.ref = refs[0];
    args.classDesc = reading;
    args.record = sample.bytes.data();
    args.recordLength = sample.length;
    return args;
}

// A comparison evaluated on a record's bytes answers, with its straight compare, as the value
// holder and the type manager answer (the straight compare off), on whole records and on
// damaged ones (parts outside the record, values cut by its end); the first evaluation of a tree
// makes its holder, the second takes the straight compare at once.
TEST_F(StoredValueComparisonTest, RecordBytesAnswerAsTheValueHolderAlsoWhenDamaged) {
    std::vector<RecordSample> samples;
    ASSERT_NO_FATAL_FAILURE(ReadRecordSamples(samples));

    for (const Condition& c : kConditions) {
        if (!c.fromBytes) continue;
        SCOPED_TRACE(c.name);
        auto tree = Tree(c.write);
        ASSERT_NE(tree, nullptr);
        short answers[2][64][2];
        int statuses[2][64][2];
        ASSERT_LE(samples.size(), 64u);
        for (int way = 0; way < 2; ++way) {
            OdSetDirectRecordCompare(way == 0);
            ASSERT_TRUE(OdTreeReadsStoredValues(tree.get(), &base, reading));
            for (size_t s = 0; s < samples.size(); ++s) {
                for (int pass = 0; pass < 2; ++pass) {
                    OdQTBufCmpArgs args = ArgsOn(samples[s]);
                    int status = 0;
                    answers[way][s][pass] = tree->Evaluate(&args, status);
                    statuses[way][s][pass] = status;
                }
            }
        }
        OdSetDirectRecordCompare(true);
        for (size_t s = 0; s < samples.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "record " << s << " " << samples[s].name);
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(answers[0][s][pass], answers[1][s][pass]) << pass;
                EXPECT_EQ(statuses[0][s][pass], statuses[1][s][pass]) << pass;
            }
        }
    }
}

namespace {

// A true element of its own class: the program follows the element classes it knows only.
class OwnTrue : public OdTrueElem {
public:
    int16_t Evaluate(OdQTCmpArg*, int&) override { return 0; }
};

}  // namespace

// The stored-value program laid out from a tree answers every record it answers as the tree's
// Evaluate does (answer, and the status left as given), on whole and damaged records, on the
// first evaluation (no value holder yet: the program leaves it to the tree) and the second; on
// the second it answers the whole records whose values it reads straight.
TEST_F(StoredValueComparisonTest, ProgramAnswersAsTheTreeWhereverItAnswers) {
    std::vector<RecordSample> samples;
    ASSERT_NO_FATAL_FAILURE(ReadRecordSamples(samples));
    size_t whole = 0;
    while (whole < samples.size() && std::string(samples[whole].name) == "whole") ++whole;

    for (const Condition& c : kConditions) {
        if (!c.fromBytes) continue;
        SCOPED_TRACE(c.name);
        auto tree = Tree(c.write);
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(OdTreeReadsStoredValues(tree.get(), &base, reading));
        OdStoredValueProgram program;
        ASSERT_TRUE(program.Build(tree.get(), reading));
        EXPECT_TRUE(program.Answers(tree.get(), reading));
        EXPECT_FALSE(program.Answers(tree.get(), late));
        int answeredWhole = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t s = 0; s < samples.size(); ++s) {
                SCOPED_TRACE(testing::Message() << "pass " << pass << " record " << s << " "
                                                << samples[s].name);
                OdQTBufCmpArgs args = ArgsOn(samples[s]);
                const int byProgram = program.Evaluate(&args);
                int status = 0;
                const short byTree = tree->Evaluate(&args, status);
                if (byProgram < 0) continue;
                EXPECT_EQ(byProgram, byTree);
                EXPECT_EQ(status, 0);
                if (pass == 1 && s < whole) ++answeredWhole;
            }
        }
        // Arrays and texts of 16-bit code sets are left to the tree.
        if (std::string(c.name).find("array") == std::string::npos)
            EXPECT_GT(answeredWhole, static_cast<int>(whole) / 2);
        else
            EXPECT_EQ(answeredWhole, 0);
    }
}

// Only trees of the element classes it follows are laid out, and no constant tree.
TEST_F(StoredValueComparisonTest, ProgramIsLaidOutOnlyForTheElementsItFollows) {
    OdStoredValueProgram program;
    OdTrueElem constant;
    EXPECT_FALSE(program.Build(&constant, reading));
    auto tree = Tree([](OdQuery& q) { Double(q, kLevel, 1.0, OdCMPOP_LESS); });
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(program.Build(tree.get(), nullptr));
    EXPECT_TRUE(program.Build(tree.get(), reading));
    // An operand of a class of its own under an AND.
    auto* own = new OwnTrue();
    OdAndElem both(own, tree.release());
    EXPECT_FALSE(program.Build(&both, reading));
    EXPECT_FALSE(program.Answers(&both, reading));
    auto sorted = Tree([](OdQuery& q) {
        ASSERT_EQ(q.PutSortMember(kReading, kLabel, OdT_STRING, 1, 0, -1, -1, 0), 0);
    });
    ASSERT_NE(sorted, nullptr);
    EXPECT_FALSE(program.Build(sorted.get(), reading));
}

// Whole queries with the scans' program and without it (every record through the tree and
// CompareObject): the same result, the same objects in the same order, for every condition, on
// Reading's extent with its derived records in between.
TEST_F(StoredValueComparisonTest, QueriesAnswerAlikeWithAndWithoutThePrograms) {
    ExpectQueriesAlikeEitherWay(OdSetStoredValuePrograms);
}
