// The class dictionary's own operations: qualified class names.
#include <odcore/odclassdict.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClassDictSplitName, SplitsAtTheFirstAtSignOrRejectsTheName) {
    struct Case {
        const char* name;
        int result;
        const char* className;
        const char* schemaName;
    };
    const Case cases[] = {
        {"Road@noise", 0, "Road", "noise"},
        {"a@b@c", 0, "a", "b@c"},
        {"x@y", 0, "x", "y"},
        {"Road", -2803, "keep", "keep"},
        {"", -2803, "keep", "keep"},
        {"@noise", -2002, "keep", "keep"},
        {"Road@", -2002, "keep", "keep"},
        {"@", -2002, "keep", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdString className("keep");
        OdString schemaName("keep");
        EXPECT_EQ(OdClassDict::SplitClassName(OdString(c.name), className, schemaName), c.result);
        EXPECT_EQ(std::string(className.StrGet()), c.className);
        EXPECT_EQ(std::string(schemaName.StrGet()), c.schemaName);
    }
}

}  // namespace
