// Drawing utilities: the skew cut record's equality, the list predicates over entities of a stored
// run, the kernel error report, device-context binding and the 4 x 4 point transform.
#include "entitytest.h"

#include "entitykit.h"

#include "scrnenty/drawutil.h"
#include "scrnenty/eleventy.h"
#include "scrnenty/grndenty.h"
#include "scrnenty/roadenty.h"
#include "scrnenty/skewsect.h"

#include <odbasics/odmsgbox.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Exercises the drawing helpers in two ways. The fixture cases make points and elevation lines in
// the test run and build screen entities over references to them; those that need the references
// to load call StoreAll before the first entity is built. The plain cases need no run and work on
// a scripted message box, a bare data area or a matrix. Several fixture cases also read the
// recorded database reports, so an unexpected or absent load error shows up there.
class DrawUtilTest : public EntityTest
{
protected:
    FElevationLine* NewLine() { return Made(new FElevationLine()); }
};

TEST_F(DrawUtilTest, SkewSelectObjectsAreEqualOnlyWithTheSameCutAndReferences)
{
    FElevationLine* line = NewLine();
    FElevationLine* other = NewLine();
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FNamedPoint* b = NewPoint<FNamedPoint>(10, 0, 0, 2, "B");
    FNamedPoint* c = NewPoint<FNamedPoint>(20, 0, 0, 3, "C");
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FElevationLineScreenEntity ab(Ref(a), Ref(b), line);
    FElevationLineScreenEntity cb(Ref(c), Ref(b), line);
    FElevationLineScreenEntity ac(Ref(a), Ref(c), line);
    FElevationLineScreenEntity abOther(Ref(a), Ref(b), other);
    const FPoint cut(5.0f, 0.0f, 1.0f, 9);
    // The record is made once from ab and the cut, and each case below changes one ingredient of
    // it, so a wrong answer points at the part of the comparison that went astray.
    const FSkewSelectObject record(ab, cut);
    EXPECT_EQ(record.GetCutPoint().theNumber, 9);

    // The entity is held by reference, so the entities above must outlive the table; the cut is a
    // copy of its own.
    struct Case {
        const char* what;
        const FScreenEntity& entity;
        FPoint cut;
        bool equal;
    };
    // The first case gives the cut number 0 where the record has 9 and still expects equality, so
    // the point number takes no part. The second moves z from 1.0 to 1.0001 and expects a
    // difference, so a comparison with a tolerance that wide would fail here.
    const Case cases[] = {
        {"the same", ab, FPoint(5.0f, 0.0f, 1.0f, 0), true},
        {"cut differs only in z", ab, FPoint(5.0f, 0.0f, 1.0001f, 9), false},
        {"cut differs in x", ab, FPoint(5.5f, 0.0f, 1.0f, 9), false},
        {"another first point", cb, cut, false},
        {"another second point", ac, cut, false},
        {"another object", abOther, cut, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const FSkewSelectObject candidate(k.entity, k.cut);
        // Both orders are asked, because equality has to be symmetric.
        EXPECT_EQ(candidate == record, k.equal);
        EXPECT_EQ(record == candidate, k.equal);
    }
    // An entity without references gives a record of empty references.
    FElevationLineScreenEntity empty(FPointOnDemand(), FPointOnDemand(), nullptr);
    // The cut is the record's own, so only the missing references can make the two differ.
    const FSkewSelectObject none(empty, cut);
    EXPECT_FALSE(none == record);
}

namespace {

// The class handles a reference has looked up (protected in the kernel's reference).
struct HandlesOf : OdOnDemand {
    static std::pair<OdMetaTypeHandle*, OdMetaTypeHandle*> Of(const OdOnDemand& reference)
    {
        // The members are named through the derived struct, which satisfies the protected access
        // check, yet the resulting member pointers belong to the base class and can be applied to
        // any OdOnDemand.
        return {reference.*(&HandlesOf::pHandle), reference.*(&HandlesOf::pDescHandle)};
    }
};

// The reference as the cut record made it before: made empty, then assigned the entity's one.
template <class Reference>
void ExpectAsAssigned(Reference& made, Reference* source)
{
    // Without a source the expected reference stays as constructed, which is the state wanted for
    // an entity that has no references. With one, the cast selects the base class's assignment.
    Reference assigned(nullptr);
    if (source != nullptr)
        static_cast<OdOnDemand&>(assigned) = *source;
    EXPECT_TRUE(made.GetRef() == assigned.GetRef());
    EXPECT_EQ(made.IsValid(), assigned.IsValid());
    EXPECT_EQ(made.IsBound(), assigned.IsBound());
    EXPECT_EQ(made.GetBase(), assigned.GetBase());
    EXPECT_EQ(made.GetResource().GetTransaction(), assigned.GetResource().GetTransaction());
    // Only emptiness is compared for the parent resource, not its identity.
    EXPECT_EQ(made.GetParentResource().IsEmpty(), assigned.GetParentResource().IsEmpty());
    EXPECT_EQ(made.GetFlags(), assigned.GetFlags());
    // The handles are compared with those of the assigned reference, not with the source's, so a
    // copy that carried over handles the source had looked up is caught.
    EXPECT_EQ(HandlesOf::Of(made), HandlesOf::Of(assigned));
    // The callback id is the one property that must not match the source. Without a source the
    // check becomes that the id is not 0.
    EXPECT_NE(made.GetCallbackId(), source != nullptr ? source->GetCallbackId() : 0u);
}

} // namespace

// The cut record copies the entity's references where it used to make them empty and assign them:
// the same targets, bindings, flags and link counts, its own callback ids, and none of the class
// handles the entity's references had looked up.
TEST_F(DrawUtilTest, ACutRecordsReferencesAreThoseAnAssignmentGave)
{
    FElevationLine* line = NewLine();
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FNamedPoint* b = NewPoint<FNamedPoint>(10, 0, 0, 2, "B");
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    struct Case {
        const char* what;
        bool references;
        bool responsible;
        bool handles;
    } cases[] = {{"responsible references", true, true, false},
                 {"references not responsible", true, false, false},
                 {"responsible, handles looked up", true, true, true},
                 {"not responsible, handles looked up", true, false, true},
                 {"no references", false, false, false}};
    const FPoint cut(5.0f, 0.0f, 1.0f, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entity starts empty so that its references can be set below with a chosen
        // responsibility, and so that the last case can leave them unset.
        FElevationLineScreenEntity entity(FPointOnDemand(), FPointOnDemand(), nullptr);
        if (c.references) {
            // The second argument decides responsibility: with 1 a copy of the reference is
            // expected to add a link to its target, with 0 it is not.
            ASSERT_EQ(entity.GetFirstPoint()->SetReference(a, c.responsible ? 1 : 0), 0);
            ASSERT_EQ(entity.GetSecondPoint()->SetReference(b, c.responsible ? 1 : 0), 0);
            ASSERT_EQ(entity.GetObject()->SetReference(line, c.responsible ? 1 : 0), 0);
        }
        if (c.handles) {
            for (OdOnDemand* reference : {static_cast<OdOnDemand*>(entity.GetFirstPoint()),
                                          static_cast<OdOnDemand*>(entity.GetSecondPoint()),
                                          static_cast<OdOnDemand*>(entity.GetObject())}) {
                // Called for its side effect as well: it makes the entity's reference look up its
                // class handles, which gives the copy something it could wrongly take along.
                ASSERT_NE(reference->GetMetaTypeHandle(), nullptr);
                ASSERT_NE(reference->GetDescMetaTypeHandle(), nullptr);
            }
        }
        // Taken after the entity is bound, so any links the entity itself holds are part of the
        // baseline and the differences below belong to the record alone.
        const int beforeA = a->GetLinkCount(), beforeB = b->GetLinkCount(), beforeLine = line->GetLinkCount();
        {
            FSkewSelectObject record(entity, cut);
            // Each object is referred to once by the record, so a responsible record adds exactly
            // one link to each of a, b and line. The case without references has responsible false
            // and therefore expects 0 as well.
            const int held = c.responsible ? 1 : 0;
            EXPECT_EQ(a->GetLinkCount() - beforeA, held);
            EXPECT_EQ(b->GetLinkCount() - beforeB, held);
            EXPECT_EQ(line->GetLinkCount() - beforeLine, held);
            ExpectAsAssigned(record.GetFirstPoint(), c.references ? entity.GetFirstPoint() : nullptr);
            ExpectAsAssigned(record.GetSecondPoint(), c.references ? entity.GetSecondPoint() : nullptr);
            ExpectAsAssigned(record.GetObject(), c.references ? entity.GetObject() : nullptr);
            EXPECT_EQ(record.GetEntityType(), entity.GetEntityType());
        }
        // The record has gone out of scope while the entity still lives, so the counts must return
        // to the baseline: a higher one means a leaked link, a lower one a link released twice.
        EXPECT_EQ(a->GetLinkCount(), beforeA);
        EXPECT_EQ(b->GetLinkCount(), beforeB);
        EXPECT_EQ(line->GetLinkCount(), beforeLine);
    }
}

// A terrain crossing of a line not loaded copies the line's reference as it is made, where it was
// made empty and assigned: the same target, bindings, flags and link counts, no class handles.
TEST_F(DrawUtilTest, ATerrainCrossingCopiesTheLinesReferenceAsAnAssignmentGaveIt)
{
    FElevationLine* line = NewLine();
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FNamedPoint* b = NewPoint<FNamedPoint>(10, 0, 0, 2, "B");
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    const FPoint cut(5.0f, 0.0f, 1.0f, 9);
    for (const bool responsible : {false, true}) {
        for (const bool handles : {false, true}) {
            SCOPED_TRACE(std::string(responsible ? "responsible" : "not responsible") +
                         (handles ? ", handles looked up" : ""));
            // Made anew for each of the four combinations, so handles looked up in one pass can't
            // leak into a pass that expects none.
            FPolylineObjectOnDemand lineRef;
            ASSERT_EQ(lineRef.SetReference(line, responsible ? 1 : 0), 0);
            if (handles) {
                ASSERT_NE(lineRef.GetMetaTypeHandle(), nullptr);
                ASSERT_NE(lineRef.GetDescMetaTypeHandle(), nullptr);
            }
            // Counted after lineRef is set, so its own link, if it holds one, is not mistaken for
            // the crossing's.
            const int before = line->GetLinkCount();
            {
                // The crossing is given the reference itself, not a pointer to the line, which is
                // the path under test.
                FSkewElevationLineScreenEntity crossing(Ref(a), Ref(b), lineRef, cut);
                EXPECT_EQ(line->GetLinkCount() - before, responsible ? 1 : 0);
                ExpectAsAssigned(*crossing.GetObject(), &lineRef);
                EXPECT_TRUE(crossing.GetFirstPoint()->GetRef() == Ref(a).GetRef());
                EXPECT_TRUE(crossing.GetSecondPoint()->GetRef() == Ref(b).GetRef());
                EXPECT_EQ(crossing.GetEntityType(), kEntityTerrainLine);
            }
            // The crossing is destroyed by now and lineRef is not, so only the crossing's link may
            // have gone.
            EXPECT_EQ(line->GetLinkCount(), before);
        }
    }
}

TEST_F(DrawUtilTest, ListPredicates)
{
    FElevationLine* line = NewLine();
    FElevationLine* other = NewLine();
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FNamedPoint* b = NewPoint<FNamedPoint>(10, 5, 0, 2, "B");
    // b2 lies on b within the tolerance in x and differs in z; far lies elsewhere.
    FNamedPoint* b2 = NewPoint<FNamedPoint>(10.0f + 1e-8f, 5, 7, 3, "B2");
    FNamedPoint* far = NewPoint<FNamedPoint>(50, 50, 0, 4, "F");
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FElevationLineScreenEntity ab(Ref(a), Ref(b), line);
    FElevationLineScreenEntity abAgain(Ref(a), Ref(b), line);
    FElevationLineScreenEntity bFar(Ref(b), Ref(far), line);
    FElevationLineScreenEntity b2Far(Ref(b2), Ref(far), other);
    FElevationLineScreenEntity farA(Ref(far), Ref(a), other);
    FElevationLineScreenEntity farFar(Ref(far), Ref(far), other);
    // Same points and same line as ab, so the kind of entity is all that can tell the two apart.
    FGroundZoneScreenEntity zone(Ref(a), Ref(b), line);

    struct Case {
        const char* what;
        bool (*predicate)(FScreenEntity*, FScreenEntity*);
        FScreenEntity* entity;
        FScreenEntity* other;
        bool result;
    };
    // Joining goes by place and sharing by reference, and b2Far separates them: it starts at (10,
    // 5, 7) and ab ends at (10, 5, 0), so the two join although z differs, but b2 is another point
    // than b, so they share none. farFar has both ends at (50, 50), away from (0, 0) and (10, 5),
    // and fails both. An entity does not join itself.
    const Case cases[] = {
        {"equals: same segment", EntityEquals, &ab, &abAgain, true},
        {"equals: other segment", EntityEquals, &ab, &bFar, false},
        {"equals: other kind", EntityEquals, &ab, &zone, false},
        {"same object", EntitySameObject, &ab, &bFar, true},
        {"same object: other line", EntitySameObject, &ab, &b2Far, false},
        {"other object", EntityOtherObject, &ab, &b2Far, true},
        {"other object: same line", EntityOtherObject, &ab, &bFar, false},
        {"other type", EntityOtherType, &ab, &zone, true},
        {"other type: same kind", EntityOtherType, &ab, &bFar, false},
        {"join: second on first", EntitiesJoinEndToEnd, &ab, &bFar, true},
        {"join: first on second", EntitiesJoinEndToEnd, &bFar, &ab, true},
        {"join: within tolerance, z differs", EntitiesJoinEndToEnd, &ab, &b2Far, true},
        {"join: other order of the pair", EntitiesJoinEndToEnd, &ab, &farA, true},
        {"join: apart", EntitiesJoinEndToEnd, &ab, &farFar, false},
        {"join: itself", EntitiesJoinEndToEnd, &ab, &ab, false},
        {"share: same point", EntitiesSharePoint, &ab, &bFar, true},
        {"share: equal place, other point", EntitiesSharePoint, &ab, &b2Far, false},
        {"share: first with second", EntitiesSharePoint, &ab, &farA, true},
        {"share: none", EntitiesSharePoint, &ab, &farFar, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.predicate(c.entity, c.other), c.result);
    }
    // None of the loads the predicates made may have failed; otherwise a false could come from an
    // error instead of the geometry.
    EXPECT_TRUE(reports.Entries().empty());

    // An entity without points shares a point with itself, and with nothing else.
    FElevationLineScreenEntity empty(FPointOnDemand(), FPointOnDemand(), nullptr);
    EXPECT_TRUE(EntitiesSharePoint(&empty, &empty));
    EXPECT_FALSE(EntitiesSharePoint(&empty, &ab));
    FElevationLineScreenEntity alsoEmpty(FPointOnDemand(), FPointOnDemand(), nullptr);
    // Two empty references don't count as a common point, so the true answer above rests on both
    // arguments being the same entity.
    EXPECT_FALSE(EntitiesSharePoint(&empty, &alsoEmpty));
}

TEST_F(DrawUtilTest, JoinOfAPointThatFailsToLoadIsReportedAndFalse)
{
    FElevationLine* line = NewLine();
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    // The first point has a base but no target, so loading it fails, while the second point is
    // sound.
    FElevationLineScreenEntity broken(FPointOnDemand(base), Ref(a), line);
    // Both ends lie on a, as does the second point of broken, so the false expected below comes
    // from the failed load and not from the places.
    FElevationLineScreenEntity whole(Ref(a), Ref(a), line);
    EXPECT_FALSE(EntitiesJoinEndToEnd(&broken, &whole));
    // One failed load gives exactly one report, so the predicate must not try the broken point
    // again or report it twice.
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "scrnenty/drawutil");
    EXPECT_EQ(reports.Entries()[0].owner, nullptr);
}

TEST(DrawUtil, ReportTGErrorShowsTheKernelsMessage)
{
    FScriptedMessageBox box;
    FScopedMessageBox scoped(box);
    // The question is scripted before the call, since the box has to know its answer when it is
    // asked.
    box.Expect("TGCAD Error (-7) at line: 312 of ui\\ftgdata \n", kAnswerOk, "TGCAD Error");
    ReportTGError(nullptr, -7, "ui\\ftgdata", 312);
    ASSERT_EQ(box.Asked().size(), 1u);
    EXPECT_EQ(box.Asked()[0].text, "TGCAD Error (-7) at line: 312 of ui\\ftgdata \n");
    EXPECT_EQ(box.Asked()[0].style, static_cast<unsigned>(OdMB_OK | OdMB_ICONERROR));
    EXPECT_TRUE(box.Failures().empty());
    // A source name longer than the report's buffer is cut, never overrun.
    const std::string longName(400, 'x');
    // Uncut, the text would have 30 characters before the name, 400 of name and 2 after it, 432 in
    // all.
    EXPECT_EQ(FormatTGError(1, longName.c_str(), 2).size(), 251u);
    // A null source name is taken as empty, which leaves two blanks before the line break.
    EXPECT_EQ(FormatTGError(0, nullptr, 0), "TGCAD Error (0) at line: 0 of  \n");
}

TEST(DrawUtil, BindingADeviceContext)
{
    gdi::RecordingDevice first, second;
    TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
    ASSERT_NE(area, nullptr);
    // The devices alternate first, second, first, so each of the three calls has to change the
    // handle; one that did nothing would leave the previous device in place.
    BindDC(area, &first);
    EXPECT_EQ(area->screen->hdc, &first);
    BindPaintDC(area, &second);
    EXPECT_EQ(area->screen->hdc, &second);
    SetDrawingDC(area, &first);
    EXPECT_EQ(area->screen->hdc, &first);
    // Nothing to bind to: nothing happens.
    BindDC(nullptr, &first);
    BindPaintDC(nullptr, &first);
    SetDrawingDC(nullptr, &first);
    TG_SCRN_GLB* globals = area->screen;
    // Takes the screen globals away to try an area that has none. The pointer is kept and put back
    // before the check and the purge, which need the area whole.
    area->screen = nullptr;
    BindDC(area, &second);
    area->screen = globals;
    // Still the device bound before the globals were removed, so the call in between left no
    // trace.
    EXPECT_EQ(area->screen->hdc, &first);
    TG_PURGE_DATA_AREA(area);
}

TEST(DrawUtil, MatrixCopyAndPointTransform)
{
    // Scale by 2 about the origin, then move by (10, -5, 1): row vectors times the matrix.
    const double matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, -5, 1, 1};
    double copy[16] = {};
    MatrixCopy4x4(matrix, copy);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(copy[i], matrix[i]);
    const FPoint in(3.0f, 4.0f, 0.5f, 1);
    FPoint out(0.0f, 0.0f, 0.0f, 77);
    // Uses the copy, so the transform also depends on it being complete. For (3, 4, 0.5) the
    // result is 3 x 2 + 10 = 16, 4 x 2 - 5 = 3 and 0.5 x 2 + 1 = 2. Treating the point as a column
    // vector would miss the move and give (6, 8, 1).
    TransformFPoint(copy, in, out);
    EXPECT_FLOAT_EQ(out.GetX(), 16.0f);
    EXPECT_FLOAT_EQ(out.GetY(), 3.0f);
    EXPECT_FLOAT_EQ(out.GetZ(), 2.0f);
    // Only the coordinates are written; the target keeps its own number.
    EXPECT_EQ(out.theNumber, 77);
    // Numbers 0 and 77 differ, so this also shows that point equality ignores them.
    EXPECT_TRUE(FPoint(16.0f, 3.0f, 2.0f, 0) == out);
}

// A label's name text read in place for the plain and named point classes is the text of GetName's
// answer for every point class, named or not, and for names empty, long (cut at the format limit),
// 16-bit and 8-bit.
TEST_F(DrawUtilTest, APointsNameTextIsTheTextOfItsGetNameForEveryPointClass)
{
    const std::string longName(300, 'n');
    const char16_t wide[] = {u'W', u'\u00e9', u'g', 0};
    const struct NameCase {
        const char* what;
        OdString name;
    } names[] = {{"empty", OdString("")}, {"short", OdString("P-7")}, {"long", OdString(longName.c_str())},
                 {"16-bit", OdString(wide)}};
    // Sets the name while the concrete class is still known, then returns the base pointer so that
    // points of all classes fit in one list.
    auto named = [&](auto* point, const OdString& name) -> FPoint* {
        point->theName = name;
        return point;
    };
    // These three are entered once, without a name; the loop below adds four named classes for
    // each of the four names, 19 points in all.
    std::vector<std::pair<std::string, FPoint*>> points = {
        {"FPoint", NewPoint<FPoint>(1, 2, 3, 4)},
        {"RVSurfacePoint", NewPoint<RVSurfacePoint>(1, 2, 3, 4)},
        {"FImageRoadPoint", NewPoint<FImageRoadPoint>(1, 2, 3, 4)},
    };
    for (const NameCase& c : names) {
        points.push_back({std::string("FNamedPoint ") + c.what, named(NewPoint<FNamedPoint>(1, 2, 3, 4), c.name)});
        points.push_back(
            {std::string("FStructurePoint ") + c.what, named(NewPoint<FStructurePoint>(1, 2, 3, 4), c.name)});
        points.push_back({std::string("FRoadPoint ") + c.what, named(NewPoint<FRoadPoint>(1, 2, 3, 4), c.name)});
        points.push_back(
            {std::string("FBarrierPoint ") + c.what, named(NewPoint<FBarrierPoint>(1, 2, 3, 4), c.name)});
    }
    for (const auto& [what, point] : points) {
        OdString name;
        point->GetName(name);
        // One character more than the limit, for the terminating zero.
        char expected[kFormatTextLimit + 1];
        OdStringText(name, expected);
        char got[kFormatTextLimit + 1];
        EXPECT_STREQ(entitykit::PointNameText(*point, got), expected) << what;
        // The answer must be the caller's own buffer, not merely equal text held elsewhere.
        EXPECT_EQ(entitykit::PointNameText(*point, got), got) << what;
    }
}
