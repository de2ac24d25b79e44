// The class check of references read from buffers: derived classes pass, other user classes are
// refused, and a member declared with a system class is not looked up at all.
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odtransres.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// A dictionary that knows its classes by number and counts its look-ups.
class LookupDict : public OdClassDict {
public:
    int LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString&, int) override {
        ++lookups;
        auto found = classes.find(id.GetClass());
        desc = found == classes.end() ? nullptr : found->second;
        return desc ? 0 : -2003;
    }
    std::map<uint16_t, OdMetaType*> classes;
    int lookups = 0;
};

class RefClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        Define(road, 150);
        Define(ramp, 151);
        Define(exit, 152);
        Define(wall, 160);
        Define(kernelClass, 60);
        // road <- ramp <- exit; the derived lists hold handles, as the dictionary's do.
        rampHandle.loadedDesc = &ramp;
        exitHandle.loadedDesc = &exit;
        road.AddDerived(&rampHandle);
        ramp.AddDerived(&exitHandle);
    }
    void Define(OdMetaPersClass& cls, uint16_t number) {
        cls.descid = OdClassId(number, 1);
        dict.classes[number] = &cls;
    }
    static OdRef Ref(uint32_t low, uint16_t classNumber) {
        return OdRef(OdObjId(1, low), 0, OdClassId(classNumber, 1));
    }

    LookupDict dict;
    OdMetaPersClass road, ramp, exit, wall, kernelClass;
    OdMetaTypeHandle wallHandle{OdClassId(160, 1), &dict};
    OdMetaTypeHandle rampHandle{OdClassId(151, 1), &dict};
    OdMetaTypeHandle exitHandle{OdClassId(152, 1), &dict};
};

TEST_F(RefClassTest, DerivedClassesPassOthersAreRefused) {
    const struct {
        const char* name;
        OdRef ref;
        OdMetaClass* expected;
        int result;
        int lookups;
    } cases[] = {
        {"null reference", OdRef(OdObjId(), 0, OdClassId(160, 1)), &road, 0, 0},
        {"no class", Ref(5, 0), &road, 0, 0},
        {"the class itself", Ref(5, 150), &road, 0, 0},
        {"a derived class", Ref(5, 151), &road, 0, 1},
        {"derived two steps down", Ref(5, 152), &road, 0, 1},
        {"an unrelated user class", Ref(5, 160), &road, OdERR_NOT_DERIVED, 1},
        {"a base class", Ref(5, 150), &ramp, OdERR_NOT_DERIVED, 1},
        {"an unknown class", Ref(5, 170), &road, -2003, 1},
        {"a system class is not looked up", Ref(5, 160), &kernelClass, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dict.lookups = 0;
        EXPECT_EQ(OdCheckRefClass(&dict, c.ref, c.expected), c.result);
        EXPECT_EQ(dict.lookups, c.lookups);
    }
}

TEST_F(RefClassTest, DerivedListThatLeadsBackEndsTheWalk) {
    // A damaged list: the class is its own derived class.
    wallHandle.loadedDesc = &wall;
    wall.AddDerived(&wallHandle);
    EXPECT_EQ(OdCheckRefClass(&dict, Ref(5, 150), &wall), OdERR_NOT_DERIVED);
}

}  // namespace
