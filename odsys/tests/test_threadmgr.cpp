// The thread manager.

#include <odsys/oddldcs.h>
#include <odsys/odthreadmgr.h>

#include <sstream>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

// Saves the deadlock detection switch before each test and restores it afterwards, because tests
// set it through a pointer to shared state and the value would otherwise carry over into later
// tests.
class ThreadMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ___OdExtendedContext(1);
        savedSwitch = *OdGetDeadLockDetectionEnabled();
    }
    // Runs after a failed ASSERT as well, so an aborted test still restores the switch.
    void TearDown() override { *OdGetDeadLockDetectionEnabled() = savedSwitch; }

    // Null when the manager's mutex is of another class; the tests look through this cast at the
    // counts that the manager's own calls leave behind.
    static OdGenRW_Mutex* Mutex(OdThreadMgr& m) { return dynamic_cast<OdGenRW_Mutex*>(m.GetMutex()); }

    int32_t savedSwitch = 0;
};

// A final newline adds no extra line: "a\nb\n" gives 2 lines. Empty lines in between are kept, so
// the line counts below are exact.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(ThreadMgrTest, LevelNoneLocksNothing)
{
    OdThreadMgr mgr(nullptr, OdThreadMgr::GetNoneCS());
    EXPECT_TRUE(mgr.HasNoneCS());
    EXPECT_EQ(mgr.GetSectionCount(), 0u);
    EXPECT_EQ(mgr.GetSection(0), nullptr);
    mgr.BeginCriticalSection(5);
    mgr.EndCriticalSection(5);
    mgr.BeginWriter("test");
    // The mutex object exists even at this level; it is the writer call that leaves it untouched,
    // hence level 0 between begin and end.
    ASSERT_NE(Mutex(mgr), nullptr);
    EXPECT_EQ(Mutex(mgr)->GetWriterLevel(), 0);
    mgr.EndWriter("test");
    ConsoleCapture capture;
    mgr.PrintStatus();
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(ThreadMgrTest, LevelOneMapsEveryIndexToItsOneSection)
{
    *OdGetDeadLockDetectionEnabled() = 1;  // deadlock-detecting sections show their holds
    OdThreadMgr mgr(nullptr, OdThreadMgr::GetOneCS());
    EXPECT_TRUE(mgr.HasOneCS());
    ASSERT_EQ(mgr.GetSectionCount(), 1u);
    // This cast works because the switch was set before the manager was built.
    auto* only = dynamic_cast<OdDLDCritSect*>(mgr.GetSection(0));
    ASSERT_NE(only, nullptr);
    EXPECT_STREQ(only->GetName(), "OdCSTheOnlyOne");

    mgr.BeginCriticalSection(13, "test");
    EXPECT_EQ(only->GetOwningCount(), 1);
    // Indexes 2 and 7 both lead to the one section, yet the pair adds a single hold: the count
    // goes from 1 to 2, and the two end calls bring it back to no owner.
    mgr.BeginCriticalSection(2, 7, "test");  // nested use of two indexes: one recursive hold
    EXPECT_EQ(only->GetOwningCount(), 2);
    mgr.EndCriticalSection(2, 7, "test");
    mgr.EndCriticalSection(13, "test");
    EXPECT_EQ(only->GetOwner(), nullptr);
    EXPECT_EQ(mgr.GetSection(1), nullptr);  // the table shows its one section only
    // The values are the first and last index of the 21-section table, the one just past it and
    // one far outside. Here each of them takes the one section, whereas the full level ignores 21.
    for (uint32_t index : {0u, 20u, 21u, 400u}) {
        mgr.BeginCriticalSection(index, "test");
        EXPECT_EQ(only->GetOwningCount(), 1) << index;
        mgr.EndCriticalSection(index, "test");
        EXPECT_EQ(only->GetOwner(), nullptr) << index;
    }

    mgr.BeginReader("test");
    EXPECT_EQ(Mutex(mgr)->GetReaderCount(), 0);  // no reader/writer locking in level one
    mgr.EndReader("test");
}

TEST_F(ThreadMgrTest, LevelAllHasTheTwentyOneNamedSections)
{
    // With no level given, the manager gets the full set of sections, the same as passing
    // GetAllCS.
    OdThreadMgr mgr(nullptr);
    EXPECT_TRUE(mgr.HasAllCS());
    EXPECT_EQ(mgr.GetConcurrencyLevel(), 9u);
    ASSERT_EQ(mgr.GetSectionCount(), 21u);
    EXPECT_STREQ(mgr.GetSection(19)->GetName(), "OdCSOql");
    EXPECT_STREQ(mgr.GetSection(0)->GetName(), "OdCSRootObject");
    EXPECT_STREQ(mgr.GetSection(20)->GetName(), "OdCSTransIDX");
    for (uint32_t i = 0; i < 21; ++i)
        EXPECT_STREQ(mgr.GetSection(i)->GetName(), OdThreadMgr::SectionName(i));
    EXPECT_EQ(mgr.GetSection(21), nullptr);

    mgr.BeginReader("test");
    EXPECT_EQ(Mutex(mgr)->GetReaderCount(), 1);
    mgr.EndReader("test");
    // Admin and writer holds nest on one thread and share one level: 0, then 1 for admin, 2 for
    // the writer inside it, and 0 after both have ended.
    mgr.BeginAdmin("test");
    EXPECT_EQ(Mutex(mgr)->GetWriterLevel(), 1);
    mgr.BeginWriter("test");
    EXPECT_EQ(Mutex(mgr)->GetWriterLevel(), 2);
    mgr.EndWriter("test");
    mgr.EndAdmin("test");
    EXPECT_EQ(Mutex(mgr)->GetWriterLevel(), 0);

    // An index outside the table is ignored rather than read past the table.
    mgr.BeginCriticalSection(21);
    mgr.EndCriticalSection(21);
}

TEST_F(ThreadMgrTest, StatusReportListsEverySection)
{
    OdThreadMgr mgr(nullptr, OdThreadMgr::GetAllCS());
    ConsoleCapture capture;
    mgr.PrintStatus();
    std::vector<std::string> lines = Lines(capture.Text());
    // Two heading lines, one line for the mutex state, one heading for the sections and 21 section
    // lines make 25, so section i stands at lines[4 + i].
    ASSERT_EQ(lines.size(), 2u + 1u + 1u + 21u);

    char head[128];
    std::snprintf(head, sizeof head, "Thread Status Report for Manager (0x%lx)",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&mgr)));
    EXPECT_EQ(lines[0], head);
    EXPECT_EQ(lines[1], "  Reader/Writer Mutex:");
    // rfind with position 0 can match only at the start of the line, so this checks a prefix and
    // leaves the rest of the line open.
    EXPECT_EQ(lines[2].rfind("    Owner:0; Wx:#0; Rx:cond-val: 0; Cond:RW_Exclusive", 0), 0u);
    EXPECT_EQ(lines[3], "  Critical Sections:");
    for (int i = 0; i < 21; ++i) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "    %02d : ", i);
        EXPECT_EQ(lines[4 + i].rfind(prefix, 0), 0u) << lines[4 + i];
    }
    // The name column is padded to 19 characters: 7 for OdCSOql plus 12 spaces here, 17 plus 2 for
    // the longer name below.
    EXPECT_EQ(lines[4 + 19], "    19 : OdCSOql            : OdCSOql: owning count: 0; wait count: 0");
    EXPECT_EQ(lines[4 + 18],
              "    18 : OdCSCompareObject  : OdCSCompareObject: owning count: 0; wait count: 0");
}

TEST_F(ThreadMgrTest, StatusReportShowsTheHolderOfADeadlockDetectingSection)
{
    *OdGetDeadLockDetectionEnabled() = 1;
    OdThreadMgr mgr(nullptr, OdThreadMgr::GetOneCS());
    ConsoleCapture capture;
    mgr.BeginCriticalSection(0);
    // Printed while this thread still holds the section; after the end call there would be no
    // owner to show.
    mgr.PrintStatus();
    mgr.EndCriticalSection(0);
    std::vector<std::string> lines = Lines(capture.Text());
    // The same layout with a single section: 2 + 1 + 1 + 1 lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4].rfind("    00 : OdCSTheOnlyOne     : OdCSTheOnlyOne: owning thread: 0x", 0),
              0u)
        << lines[4];
    // The owner's address differs between runs, so only the text before and after it is compared.
    EXPECT_NE(lines[4].find(", owning count: 1; wait count: 0"), std::string::npos);
}

// Level 2 matches none of the three named levels. It has the 21 sections of the full level, but
// its writer calls leave the mutex at level 0, as in levels none and one.
TEST_F(ThreadMgrTest, OtherLevelsBuildAllSectionsWithoutReaderWriterLocking)
{
    OdThreadMgr mgr(nullptr, 2);
    EXPECT_FALSE(mgr.HasNoneCS());
    EXPECT_FALSE(mgr.HasOneCS());
    EXPECT_FALSE(mgr.HasAllCS());
    EXPECT_EQ(mgr.GetSectionCount(), 21u);
    mgr.BeginWriter("test");
    EXPECT_EQ(Mutex(mgr)->GetWriterLevel(), 0);
    mgr.EndWriter("test");
}

TEST_F(ThreadMgrTest, SectionsAreDeadlockDetectingWhenTheSwitchIsOn)
{
    *OdGetDeadLockDetectionEnabled() = 0;
    OdThreadMgr plain(nullptr);
    EXPECT_EQ(dynamic_cast<OdDLDCritSect*>(plain.GetSection(3)), nullptr);
    *OdGetDeadLockDetectionEnabled() = 1;
    // The switch counts at the time a manager is built, so each value is set before its manager is
    // made.
    OdThreadMgr detecting(nullptr);
    EXPECT_NE(dynamic_cast<OdDLDCritSect*>(detecting.GetSection(3)), nullptr);
}

TEST_F(ThreadMgrTest, MainManagerIsTheFirstOneMade)
{
    // With another manager alive, the one made below would not be the first and the checks would
    // mean nothing.
    if (OdThreadMgr::MainThreadMgr() != nullptr)
        GTEST_SKIP() << "a manager of another test is still alive";
    // Made with new so that it can be deleted while the second manager still exists.
    auto* first = new OdThreadMgr(nullptr, OdThreadMgr::GetNoneCS());
    OdThreadMgr second(nullptr, OdThreadMgr::GetNoneCS());
    EXPECT_EQ(OdThreadMgr::MainThreadMgr(), first);
    delete first;
    // The second manager does not move up when the main one goes; the pointer becomes null
    // although a manager is still alive.
    EXPECT_EQ(OdThreadMgr::MainThreadMgr(), nullptr);
}
