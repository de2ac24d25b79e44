// The console with replaceable implementations, and the intrusive lists.
#include <odquery/odoqlconsole.h>
#include <odquery/oqlvlist.h>
#include <odquery/typlist.h>

#include <gtest/gtest.h>

#include <string>

#include "capture.h"

namespace {

// The console holds one implementation pointer, and setImplementation returns the one it replaces:
// null on the first call, since the console was default constructed, and &capture on the second.
// With none installed, insertions and endl go nowhere and raise no failure.
TEST(OqlConsole, WritesThroughItsImplementationAndSwallowsWithoutOne) {
    OdOqlConsole console;
    CaptureConsole capture;
    EXPECT_EQ(console.setImplementation(&capture), nullptr);
    // The casts choose the integer and string insertions. The null string adds nothing, so the
    // captured text is "a%d" followed directly by "-3003".
    console << "a%d" << static_cast<int32_t>(-3003) << static_cast<const char*>(nullptr);
    endl(console);
    EXPECT_EQ(capture.text, "a%d-3003\r\n");  // "%" unchanged, the line end via write
    EXPECT_EQ(capture.flushes, 1);

    EXPECT_EQ(console.setImplementation(nullptr), &capture);
    console << "lost" << static_cast<int32_t>(7);
    endl(console);
    EXPECT_EQ(capture.text, "a%d-3003\r\n");
}

TEST(OqlConsole, PrintfIsBoundedTo255Characters) {
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    // 400 characters exceed the bound by 145, so the expected 255 show that long output is cut at
    // the end, not refused.
    const std::string longText(400, 'x');
    console.printf("%s", longText.c_str());
    EXPECT_EQ(capture.text, std::string(255, 'x'));
}

TEST(OqlConsole, DisabledOutputWritesNothing) {
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    // The switch covers insertion, printf and endl alike. The flush is suppressed as well as the
    // text, although an implementation is installed.
    console.SetEnabled(false);
    console << "x" << static_cast<int32_t>(1);
    console.printf("%d", 2);
    endl(console);
    EXPECT_EQ(capture.text, "");
    EXPECT_EQ(capture.flushes, 0);
}

TEST(OqlConsole, DefaultImplementationEndsLinesWithCarriageReturnAndLineFeed) {
    _OdOqlConsole standardError;
    OdOqlConsole console(&standardError);
    // Capture has to start before the first insertion, and GetCapturedStderr ends it, so the text
    // can be fetched just once and only after endl.
    testing::internal::CaptureStderr();
    console << "100% sure";
    endl(console);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "100% sure\r\n");
}

// An element that counts its destruction.
class Counted : public VListObj {
public:
    // A null counter makes an element whose destruction goes uncounted. A counter that is passed
    // must outlive the element, because the destructor writes through it.
    explicit Counted(int* destroyed = nullptr) : destroyed(destroyed) {}
    ~Counted() override {
        if (destroyed) ++*destroyed;
    }
    int* destroyed;
};

TEST(OqlList, GetAtCountsFromEitherEnd) {
    // GetAt's second argument chooses the end to count from. From the front (0) the index runs 0,
    // 1, and so on; from the back (1) it runs 0, -1, so with a and b in the list both GetAt(-1, 1)
    // and GetAt(0, 0) give a.
    VList list;
    Counted a, b;
    EXPECT_EQ(list.GetAt(0, 0), nullptr);
    EXPECT_EQ(list.GetAt(-1, 0), nullptr);  // empty: no assertion whatever the sign
    EXPECT_EQ(list.GetAt(5, 1), nullptr);
    list.Add(&a, 1);
    EXPECT_EQ(list.GetAt(0, 0), &a);
    EXPECT_EQ(list.GetAt(0, 1), &a);
    EXPECT_EQ(list.GetAt(1, 0), nullptr);
    list.Add(&b, 1);
    EXPECT_EQ(list.GetAt(-1, 1), &a);
    EXPECT_EQ(list.GetAt(1, 0), &b);
    // A null element is ignored, so the count stays at 2.
    list.Add(nullptr, 1);
    EXPECT_EQ(list.GetCount(), 2);
    // The elements are locals declared after the list and die before it. Clear(0) lets go of them
    // without deleting them, which a nonzero argument would do.
    list.Clear(0);
}

TEST(OqlList, AddAtTheRootInsertBeforeAndUnlinkKeepTheChain) {
    VList list;
    Counted a, b, c, d;
    list.Add(&b, 1);
    list.Add(&a, 0);  // a b
    list.Add(&d, 1);  // a b d
    list.InsertBefore(&c, &d);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetAt(2, 0), &c);
    VListObj zero;
    // Inserting before the first element has to move the front of the list too, not only the links
    // between neighbours.
    list.InsertBefore(&zero, &a);
    EXPECT_EQ(list.Front(), &zero);
    EXPECT_EQ(list.Unlink(&zero), 0);

    // The middle element of three: the ends stay, the neighbours meet.
    EXPECT_EQ(list.Unlink(&d), 0);  // a b c
    EXPECT_EQ(list.Unlink(&b), 0);  // a c
    EXPECT_EQ(list.Front(), &a);
    EXPECT_EQ(list.Back(), &c);
    EXPECT_EQ(a.GetNext(), &c);
    EXPECT_EQ(c.GetPrev(), &a);
    // Unlinking also resets the removed element's own links, so it no longer points into the
    // chain.
    EXPECT_EQ(b.GetNext(), nullptr);
    EXPECT_EQ(b.GetPrev(), nullptr);
    EXPECT_EQ(list.Find(&c), &c);
    EXPECT_EQ(list.Find(&b), nullptr);
    list.Clear(0);
}

TEST(OqlList, RemoveEndAndClearDestroyOnlyWhenAsked) {
    int destroyed = 0;
    VList list;
    list.RemoveEnd(0, 1);  // empty: nothing
    list.Add(new Counted(&destroyed), 1);
    list.RemoveEnd(0, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Front(), nullptr);

    // This element is a local, so the list must be emptied with Clear(0) before the destroying
    // Clear(1) below. Its own destructor raises the counter only after the last expectation.
    Counted kept(&destroyed);
    list.Add(&kept, 1);
    list.Clear(0);
    EXPECT_EQ(destroyed, 1);
    for (int i = 0; i < 3; ++i) list.Add(new Counted(&destroyed), 1);
    list.Clear(1);
    // One from RemoveEnd plus the three just added; kept is not among them.
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(list.GetCount(), 0);
}

// One type may stand in several type lists at once; each list keeps its own order and count.
TEST(OqlTypeList, AnElementStandsInSeveralListsAndIsNeverDestroyed) {
    int destroyed = 0;
    Counted shared(&destroyed), other(&destroyed), third(&destroyed);
    TypeList first, second;
    first.Add(&shared, 1);
    first.Add(&other, 1);
    second.Add(&third, 1);
    second.Add(&shared, 1);
    second.Add(&other, 0);  // other third shared
    EXPECT_EQ(first.GetCount(), 2);
    EXPECT_EQ(second.GetCount(), 3);
    EXPECT_EQ(first.GetAt(0, 0), &shared);
    EXPECT_EQ(first.GetAt(1, 0), &other);
    EXPECT_EQ(second.GetAt(0, 0), &other);
    EXPECT_EQ(second.GetAt(0, 1), &shared);
    EXPECT_EQ(second.GetAt(-1, 1), &third);
    EXPECT_EQ(second.Find(&shared), &shared);

    EXPECT_EQ(second.Unlink(&shared), 0);
    EXPECT_EQ(first.GetAt(0, 0), &shared);  // the other list is untouched
    // These calls pass the arguments that make a VList delete its elements, yet a type list only
    // drops its entries. After the Unlink, second holds other and third, so RemoveEnd leaves one
    // and Clear none, while first goes from two to one.
    second.RemoveEnd(0, 1);
    second.Clear(1);
    first.RemoveEnd(1, 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second.GetCount(), 0);
    EXPECT_EQ(first.GetCount(), 1);
}

}  // namespace
