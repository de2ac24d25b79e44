// The drawing data of a view on real runs: extents rules, adding, replacing and removing an
// object's entities, the hit tests, the 30 layers and their filter flags, the dashed linetypes,
// the attitude indicator, and parasites sharing the host's entities.
#include "drawing_fixture.h"

#include <ui/drawplanview.h>

#include <appsvc/messagebox.h>

#include <odcore/odondemand.h>

#include <scrnenty/pbarenty.h>
#include <tg/tg_list.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace drawing_test;

namespace {

struct Extents {
    float x1, y1, z1, x2, y2, z2;
};

Extents Built(FTGData& data) {
    FPoint low(0, 0, 0, 0), high(0, 0, 0, 0);
    data.BuildAllEntities(low, high);
    return {low.GetX(), low.GetY(), low.GetZ(), high.GetX(), high.GetY(), high.GetZ()};
}

// The kernel layers of a data area by slot: (name, flag word, colour).
struct Layer {
    std::string name;
    int16_t flags;
    int16_t color;
};
std::vector<Layer> Layers(TG_DATA_AREA* area) {
    std::vector<Layer> layers;
    for (int i = 0; i < area->screen->layer_count; ++i)
        if (const TG_LAYER_TBL* layer = area->screen->layers[i])
            layers.push_back({layer->name != nullptr ? layer->name : "", layer->flags, layer->color});
    return layers;
}

int KernelEntityCount(TG_DATA_AREA* area) { return area->entities != nullptr ? area->entities->count : 0; }

class FTGDataTest : public DrawingTest {};

// An entity of no object, with kernel entities of none.
class ObjectlessSegment : public FGVSObjectScreenEntity {
public:
    ObjectlessSegment() : FGVSObjectScreenEntity(kEntityTerrainLine) {}
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {}
};

// Counts the selection marks it is asked to redraw.
class MarkingWindow : public RecordingWindow {
public:
    void MarkEntitySelection(FScreenEntity*) override { ++marked; }
    int marked = 0;
};

TEST_F(FTGDataTest, ExtentsOfRunsFollowTheEmptyAndNarrowRules) {
    struct Case {
        const char* what;
        std::function<int(OdBase*)> store;
        Extents expected;
    };
    const Case cases[] = {
        {"an empty run", [](OdBase*) { return 0; }, {0, 0, 0, 640, 480, 0}},
        {"one receiver at (100, 200, 0)",
         [](OdBase* base) { return StoreReceiver(base, "R", {100, 200, 0}, 0.0f); },
         {100, 200, 0, 110, 210, 0}},
        {"a vertical terrain line",
         [](OdBase* base) { return StoreTerrainLine(base, "T", {{50, 0, 0}, {50, 100, 0}}); },
         {50, 0, 0, 60, 100, 0}},
        {"a horizontal terrain line",
         [](OdBase* base) { return StoreTerrainLine(base, "T", {{0, 20, 0}, {300, 20, 0}}); },
         {0, 20, 0, 300, 30, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FGVSDocument* doc = NewRun("extents" + std::to_string(n++));
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(c.store(doc->GetBase()), 0);
        FTGData data(doc, nullptr);
        data.CreateDefaultLayers();
        const Extents e = Built(data);
        EXPECT_FLOAT_EQ(e.x1, c.expected.x1);
        EXPECT_FLOAT_EQ(e.y1, c.expected.y1);
        EXPECT_FLOAT_EQ(e.x2, c.expected.x2);
        EXPECT_FLOAT_EQ(e.y2, c.expected.y2);
        EXPECT_FLOAT_EQ(e.z2, c.expected.z2);
    }
}

TEST_F(FTGDataTest, AddingTwiceMakesNothingAndReplaceRemovesFirst) {
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}), 0);
    FTGData data(Run(), nullptr);
    data.CreateDefaultLayers();
    Built(data);
    ASSERT_EQ(data.EntityCount(), 2u);
    const int kernel = KernelEntityCount(data.GetDataArea());
    ASSERT_GT(kernel, 2);

    FElevationLine* line = nullptr;
    Run()->TerrainLines()->Seek(0, OdSTART);
    ASSERT_EQ(Run()->TerrainLines()->Get(line, 0, OdCURRENT, nullptr, nullptr), 0);
    ASSERT_NE(line, nullptr);

    data.AddObjectEntities(line, kEntitiesAdd, true, false);
    EXPECT_EQ(data.EntityCount(), 2u) << "duplicates are refused";
    EXPECT_EQ(KernelEntityCount(data.GetDataArea()), kernel);

    std::set<FScreenEntity*> before(data.GetEntities()->begin(), data.GetEntities()->end());
    data.AddObjectEntities(line, kEntitiesReplace, true, false);
    EXPECT_EQ(data.EntityCount(), 2u);
    EXPECT_EQ(KernelEntityCount(data.GetDataArea()), kernel) << "the old kernel entities went first";
    for (FScreenEntity* entity : *data.GetEntities())
        EXPECT_EQ(before.count(entity), 0u) << "a new set of entities";

    // Deselecting the object: each of its entities is marked once and leaves the selection; an
    // entity of no object stays selected.
    FScreenEntityList selection;
    for (FScreenEntity* entity : *data.GetEntities()) selection.Add(entity);
    auto* other = new ObjectlessSegment();
    ASSERT_TRUE(data.AcceptEntity(data.GetEntities(), other, true));
    selection.Add(other);
    MarkingWindow marker;
    OdOnDemand reference(line, 0);
    data.DeselectEntitiesOfObject(&marker, &selection, reference);
    EXPECT_EQ(marker.marked, 2);
    ASSERT_EQ(selection.Count(), 1u);
    EXPECT_EQ(selection.Front(), other);
    selection.Flush();
    FScreenEntityList gone;
    gone.Add(other);
    data.RemoveEntities(&gone, false);
    EXPECT_EQ(data.EntityCount(), 2u);

    data.AddObjectEntities(line, kEntitiesRemove, true, false);
    EXPECT_EQ(data.EntityCount(), 0u);
    // Only the attitude indicator's insert is left.
    EXPECT_EQ(KernelEntityCount(data.GetDataArea()), 1);
    Run()->TerrainLines()->Unget(line);
}

// The entities of an object as a walk of the whole list finds them, in list order.
std::vector<FScreenEntity*> WalkedEntitiesOf(FTGData& data, OdOnDemand& object) {
    std::vector<FScreenEntity*> found;
    for (FScreenEntity* entity : *data.GetEntities())
        if (entity->GetObject() != nullptr && *entity->GetObject() == object) found.push_back(entity);
    return found;
}

// What FindEntitiesOfObject gives, and what it gives adding the walk's finds to a list in turn.
std::vector<FScreenEntity*> IndexedEntitiesOf(FTGData& data, OdOnDemand& object) {
    FScreenEntityList result;
    data.FindEntitiesOfObject(&result, object);
    return std::vector<FScreenEntity*>(result.begin(), result.end());
}
std::vector<FScreenEntity*> ListedAsWalked(FTGData& data, OdOnDemand& object) {
    FScreenEntityList result;
    for (FScreenEntity* entity : WalkedEntitiesOf(data, object)) result.Add(entity);
    return std::vector<FScreenEntity*>(result.begin(), result.end());
}

// Drawing data whose index by object is made when first asked for.
class DeferringData : public FTGData {
public:
    using FTGData::FTGData;
    using FTGData::DeferObjectIndex;
};

// The index by object, kept from the start or made when first asked for, follows the list:
// entities added, replaced and removed before and after the first question, through the host and
// a parasite, are found as a walk of the list finds them.
TEST_F(FTGDataTest, TheIndexByObjectAnswersAsAWalkOfTheListBeforeAndAfterItIsMade) {
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "A", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}), 0);
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "B", {{0, 50, 0}, {50, 50, 0}, {50, 90, 0}, {80, 90, 0}}), 0);
    std::vector<FElevationLine*> lines;
    Run()->TerrainLines()->Seek(0, OdSTART);
    for (int i = 0; i < 2; ++i) {
        FElevationLine* line = nullptr;
        ASSERT_EQ(Run()->TerrainLines()->Get(line, 0, OdCURRENT, nullptr, nullptr), 0);
        lines.push_back(line);
        Run()->TerrainLines()->Seek(1, OdCURRENT);
    }
    OdOnDemand a(lines[0], 0), b(lines[1], 0), none;
    auto expectAsWalked = [&](FTGData& data, const char* step) {
        SCOPED_TRACE(step);
        for (OdOnDemand* object : {&a, &b, &none})
            EXPECT_EQ(IndexedEntitiesOf(data, *object), ListedAsWalked(data, *object));
    };

    struct Case {
        const char* what;
        bool deferred;  // the index by object made when first asked for
        bool askFirst;  // asked right after the build, before the changes
    };
    for (const Case c : {Case{"kept from the start", false, false}, Case{"made when asked after the changes", true, false},
                         Case{"made when asked before the changes", true, true}}) {
        SCOPED_TRACE(c.what);
        DeferringData data(Run(), nullptr);
        if (c.deferred) data.DeferObjectIndex();
        data.CreateDefaultLayers();
        Built(data);
        ASSERT_EQ(data.EntityCount(), 5u);
        if (c.askFirst) expectAsWalked(data, "built");

        // A replaced: new entities at the front; one of B's removed; an entity of no object added.
        data.AddObjectEntities(lines[0], kEntitiesReplace, true, false);
        FScreenEntityList gone;
        gone.Add(WalkedEntitiesOf(data, b).at(1));
        data.RemoveEntities(&gone, false);
        ASSERT_TRUE(data.AcceptEntity(data.GetEntities(), new ObjectlessSegment(), true));
        ASSERT_EQ(data.EntityCount(), 5u);
        ASSERT_EQ(WalkedEntitiesOf(data, b).size(), 2u);
        expectAsWalked(data, "changed");

        // Through a parasite sharing the list: B added again (its missing segment comes back),
        // then A removed.
        FTGDataParasite parasite(nullptr, &data);
        parasite.AddObjectEntities(lines[1], kEntitiesAdd, true, false);
        EXPECT_EQ(WalkedEntitiesOf(data, b).size(), 3u);
        expectAsWalked(parasite, "B added through the parasite");
        data.AddObjectEntities(lines[0], kEntitiesRemove, true, false);
        EXPECT_TRUE(WalkedEntitiesOf(data, a).empty());
        expectAsWalked(data, "A removed");
        expectAsWalked(parasite, "A removed, asked through the parasite");
    }
    for (FElevationLine* line : lines) Run()->TerrainLines()->Unget(line);
}

TEST_F(FTGDataTest, NearestEntityWithinTwentyPixelsAndTiesGoToTheOlder) {
    // Two receivers at the same place: their distances tie.
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "A", {100, 100, 0}, 0.0f), 0);
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "B", {100, 100, 0}, 0.0f), 0);
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {200, 0, 0}}), 0);
    FTGData data(Run(), nullptr);
    RecordingWindow window;
    window.SetDrawingData(&data);
    ShowWindow(window);
    ASSERT_TRUE(window.IsBound());
    ASSERT_EQ(data.EntityCount(), 3u);
    FViewFilter all;
    for (int f = 0; f < FViewFilter::kParallelDesign; ++f) all.SetFlag(f, true);

    const auto receiver = Device(window, 100, 100);
    FPoint at(static_cast<float>(receiver.first), static_cast<float>(receiver.second), 0, 0);
    FScreenEntity* found = data.FindNearestEntity(&window, &at, &all, 20.0f, false, kEntityReceiver);
    ASSERT_NE(found, nullptr);
    // The older of the two is the one nearer the back of the list.
    FScreenEntity* older = nullptr;
    for (FScreenEntity* entity : *data.GetEntities())
        if (entity->GetEntityType() == kEntityReceiver) older = entity;
    EXPECT_EQ(found, older);

    struct Case {
        const char* what;
        float x, y;
        int pixelsAbove;
        bool byEnds;
        int kind;
        bool hideReceivers;
        bool hit;
    };
    const Case cases[] = {
        {"on the terrain line", 150, 0, 0, false, -1, false, true},
        {"19 px above it", 150, 0, 19, false, kEntityTerrainLine, false, true},
        {"30 px off every segment", 150, 0, 30, false, -1, false, false},
        {"by end points, however far", 150, 0, 200, true, kEntityTerrainLine, false, true},
        {"a kind the filter hides", 100, 100, 0, false, kEntityReceiver, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto device = Device(window, c.x, c.y);
        FPoint p(static_cast<float>(device.first), static_cast<float>(device.second - c.pixelsAbove), 0, 0);
        FViewFilter filter = all;
        if (c.hideReceivers) filter.SetShowReceivers(false);
        FScreenEntity* hit = data.FindNearestEntity(&window, &p, &filter, 20.0f, c.byEnds, c.kind);
        EXPECT_EQ(hit != nullptr, c.hit);
    }
    window.Destroy();
}

// A segment of no object whose world points are whatever the test put in `ends` at its last build.
class MovableSegment : public FGVSObjectScreenEntity {
public:
    MovableSegment() : FGVSObjectScreenEntity(kEntityTerrainLine) {}
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {
        NoteGeometryChange();
        for (int i = 0; i < 3; ++i) {
            firstWorld[i] = ends[0][i];
            secondWorld[i] = ends[1][i];
        }
    }
    double ends[2][3] = {};
};

// FindNearestEntity as a plain walk measuring every entity: what the search must answer.
FScreenEntity* MeasureEvery(FTGData& data, FTGCADWindow& window, int32_t x, int32_t y, bool byEnds,
                            int kind) {
    double best = byEnds ? 1.7e200 : 20.0;
    FScreenEntity* found = nullptr;
    for (FScreenEntity* entity : *data.GetEntities()) {
        if (kind != -1 && entity->GetEntityType() != kind) continue;
        const double d = byEnds ? entity->DistanceToNearestEnd(&window, x, y) : entity->DistanceToSegment(&window, x, y);
        if (d <= best + std::fabs(best) * 1e-7 + 1e-7) {
            found = entity;
            best = d;
        }
    }
    return found;
}

// Every 5th pixel of a 640 x 480 client, by segment and by ends, any kind and receivers only.
void ExpectSameAsMeasuringEvery(FTGData& data, FTGCADWindow& window, const FViewFilter& all) {
    FViewFilter filter = all;
    int differences = 0;
    for (int y = 0; y < 480; y += 5)
        for (int x = 0; x < 640; x += 5)
            for (int mode = 0; mode < 4; ++mode) {
                const bool byEnds = mode % 2 != 0;
                const int kind = mode < 2 ? -1 : kEntityReceiver;
                FPoint at(static_cast<float>(x), static_cast<float>(y), 0, 0);
                if (data.FindNearestEntity(&window, &at, &filter, 20.0f, byEnds, kind) !=
                    MeasureEvery(data, window, x, y, byEnds, kind))
                    ++differences;
            }
    EXPECT_EQ(differences, 0);
}

TEST_F(FTGDataTest, NearestEntityFollowsTheListTheWorldPointsAndTheZoom) {
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "A", {100, 100, 0}, 0.0f), 0);
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "B", {100, 100, 0}, 0.0f), 0);
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "C", {104, 100, 0}, 0.0f), 0);
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {200, 0, 0}, {200, 150, 0}, {20, 160, 5}}), 0);
    ASSERT_EQ(StoreBarrier(Run()->GetBase(), "W", {{50, 50, 0}, {150, 60, 0}, {50, 70, 0}}, 10.0f), 0);
    FTGData data(Run(), nullptr);
    RecordingWindow window;
    window.SetDrawingData(&data);
    ShowWindow(window);
    ASSERT_TRUE(window.IsBound());
    FViewFilter all;
    for (int f = 0; f < FViewFilter::kParallelDesign; ++f) all.SetFlag(f, true);
    {
        SCOPED_TRACE("as built");
        ExpectSameAsMeasuringEvery(data, window, all);
    }

    // An entity added to the list between two picks is found by the second.
    auto* moving = new MovableSegment();
    moving->ends[0][0] = 300;
    moving->ends[1][0] = 300;
    moving->ends[1][1] = 200;
    ASSERT_TRUE(data.AcceptEntity(data.GetEntities(), moving, true));
    moving->BuildEntities(&window, data.GetDataArea(), kEntitiesAdd, false);
    const auto onIt = Device(window, 300, 100);
    FPoint at(static_cast<float>(onIt.first), static_cast<float>(onIt.second), 0, 0);
    EXPECT_EQ(data.FindNearestEntity(&window, &at, &all, 20.0f, false, -1), moving);
    {
        SCOPED_TRACE("an entity added");
        ExpectSameAsMeasuringEvery(data, window, all);
    }

    // Built again elsewhere while it stays listed: the pick follows the new world points.
    moving->ends[0][0] = moving->ends[1][0] = 250;
    moving->BuildEntities(&window, data.GetDataArea(), kEntitiesAdd, false);
    EXPECT_EQ(data.FindNearestEntity(&window, &at, &all, 20.0f, false, -1), nullptr);
    const auto moved = Device(window, 250, 100);
    FPoint atMoved(static_cast<float>(moved.first), static_cast<float>(moved.second), 0, 0);
    EXPECT_EQ(data.FindNearestEntity(&window, &atMoved, &all, 20.0f, false, -1), moving);
    {
        SCOPED_TRACE("an entity built again");
        ExpectSameAsMeasuringEvery(data, window, all);
    }

    // Zoomed in on the receivers: the same device point now lies on another place of the plan.
    const FPoint low(90, 90, 0, 0), high(120, 115, 0, 0);
    window.ZoomToWindow(&low, &high);
    EXPECT_EQ(data.FindNearestEntity(&window, &atMoved, &all, 20.0f, false, -1), nullptr);
    {
        SCOPED_TRACE("zoomed in");
        ExpectSameAsMeasuringEvery(data, window, all);
    }

    // Taken out of the list: never found again.
    FScreenEntityList gone;
    gone.Add(moving);
    data.RemoveEntities(&gone, false);
    window.ZoomOut();
    {
        SCOPED_TRACE("the entity removed, zoomed out");
        ExpectSameAsMeasuringEvery(data, window, all);
    }
    window.Destroy();
}

TEST_F(FTGDataTest, EntitiesInARectangleWhollyInsideOrWhollyOutside) {
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}), 0);
    FTGData data(Run(), nullptr);
    RecordingWindow window;
    window.SetDrawingData(&data);
    ShowWindow(window);
    FViewFilter all;
    for (int f = 0; f < FViewFilter::kParallelDesign; ++f) all.SetFlag(f, true);
    // The rectangle holds the first segment whole and one end of the second.
    const auto a = Device(window, -5, 10);
    const auto b = Device(window, 105, -10);
    FPoint cornerA(static_cast<float>(a.first), static_cast<float>(a.second), 0, 0);
    FPoint cornerB(static_cast<float>(b.first), static_cast<float>(b.second), 0, 0);
    FScreenEntityList result;
    data.SelectEntitiesInRect(&window, &result, &cornerA, &cornerB, &all, true, -1);
    ASSERT_EQ(result.Count(), 1u);
    EXPECT_EQ(static_cast<FGVSObjectScreenEntity*>(result.Front())->GetSecondWorldPoint()[1], 0.0);
    // Not wholly: neither end inside. The second segment has one end in: in neither answer.
    data.SelectEntitiesInRect(&window, &result, &cornerA, &cornerB, &all, false, -1);
    EXPECT_EQ(result.Count(), 0u);
    window.Destroy();
}

TEST_F(FTGDataTest, ThirtyLayersOffByDefaultAndStillThirtyAfterReplacing) {
    FTGData data(Run(), nullptr);
    data.CreateDefaultLayers();
    std::vector<Layer> layers = Layers(data.GetDataArea());
    // The kernel's layer "0" first, then the 30 in table order.
    ASSERT_EQ(layers.size(), 31u);
    for (std::size_t i = 0; i < LayerTable().size(); ++i) {
        SCOPED_TRACE(LayerTable()[i].name);
        EXPECT_EQ(layers[i + 1].name, LayerTable()[i].name);
        EXPECT_EQ(layers[i + 1].flags, 1);
        EXPECT_EQ(layers[i + 1].color, LayerTable()[i].color);
        EXPECT_EQ(data.LayerIndex(LayerTable()[i].member), static_cast<int16_t>(i + 1));
    }
    FViewFilter filter;
    for (int f = 0; f < FViewFilter::kParallelDesign; ++f) filter.SetFlag(f, true);
    data.BuildLayerTable(&filter, nullptr, 1);
    filter.SetShowReceivers(false);
    data.BuildLayerTable(&filter, nullptr, 1);
    layers = Layers(data.GetDataArea());
    ASSERT_EQ(layers.size(), 31u);
    EXPECT_EQ(data.GetDataArea()->layers->count, 31);
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.name);
        if (layer.name == "0") continue;
        EXPECT_EQ(layer.flags, layer.name == "Recv" ? 1 : 0) << "only Recv is off";
    }
}

TEST_F(FTGDataTest, DashedLinetypesAndTheAttitudeIndicator) {
    FTGData data(Run(), nullptr);
    data.CreateLinetypes();
    struct Dash {
        const char* name;
        double dash, gap, length;
    };
    for (const Dash& d : {Dash{"RKVDASH", 7.0, -3.0, 10.0}, Dash{"ABSDASH", 0.5, -0.5, 1.0}}) {
        SCOPED_TRACE(d.name);
        const TG_LTYPE_TBL* found = nullptr;
        for (LL_ITEM* item = data.GetDataArea()->ltypes->head; item != nullptr; item = item->next) {
            auto* lt = static_cast<TG_LTYPE_TBL*>(item->data);
            if (lt->name != nullptr && std::strcmp(lt->name, d.name) == 0) found = lt;
            if (item == data.GetDataArea()->ltypes->tail) break;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->dash_count, 2);
        EXPECT_DOUBLE_EQ(found->length, d.length);
        ASSERT_EQ(found->dashes->count, 2);
        EXPECT_DOUBLE_EQ(*static_cast<double*>(found->dashes->head->data), d.dash);
        EXPECT_DOUBLE_EQ(*static_cast<double*>(found->dashes->tail->data), d.gap);
        EXPECT_STREQ(found->description, d.name);
    }

    data.BuildAttitudeIndicator();
    ASSERT_NE(data.AttitudeInsert(), nullptr);
    ASSERT_EQ(data.GetDataArea()->blocks->count, 1);
    auto* block = static_cast<TG_BLOCK*>(data.GetDataArea()->blocks->head->data);
    EXPECT_STREQ(block->name, "AttitudeIndicator");
    EXPECT_STREQ(block->layer, "Attitude");
    ASSERT_NE(block->entities, nullptr);
    ASSERT_EQ(block->entities->count, 6);
    struct Expect {
        int16_t type;
        int16_t color;
        double x, y, z;
        const char* text;
    };
    const Expect expected[] = {{TG_LINE, 0, 20, 0, 0, nullptr}, {TG_TEXT, 0, 20, 0, 0, "X"},
                               {TG_LINE, 5, 0, 20, 0, nullptr}, {TG_TEXT, 5, 0, 20, 0, "Y"},
                               {TG_LINE, 1, 0, 0, 20, nullptr}, {TG_TEXT, 1, 0, 0, 20, "Z"}};
    LL_ITEM* item = block->entities->head;
    for (const Expect& e : expected) {
        ASSERT_NE(item, nullptr);
        auto* entity = static_cast<TG_ENTITY*>(item->data);
        EXPECT_EQ(entity->type, e.type);
        EXPECT_EQ(entity->color, e.color);
        EXPECT_STREQ(entity->layer, "Attitude");
        if (e.type == TG_LINE) {
            auto* line = static_cast<TG_LINE_ENT*>(entity->data);
            EXPECT_DOUBLE_EQ(line->end.x, e.x);
            EXPECT_DOUBLE_EQ(line->end.y, e.y);
            EXPECT_DOUBLE_EQ(line->end.z, e.z);
        } else {
            auto* text = static_cast<TG_TEXT_ENT*>(entity->data);
            EXPECT_STREQ(text->text, e.text);
            EXPECT_DOUBLE_EQ(text->height, 12.0);
            EXPECT_DOUBLE_EQ(text->insert.z, e.z);
        }
        item = item->next;
    }
    EXPECT_DOUBLE_EQ(data.AttitudeInsert()->insert.x, 0.0);
    const FPoint to(10, 20, 30, 0);
    data.MoveAttitudeIndicator(&to);
    EXPECT_DOUBLE_EQ(data.AttitudeInsert()->insert.x, 10.0);
    EXPECT_DOUBLE_EQ(data.AttitudeInsert()->insert.z, 30.0);
}

TEST_F(FTGDataTest, ParasitesShareTheHostsEntitiesWithZoomsOfTheirOwn) {
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {400, 0, 0}, {400, 300, 0}}), 0);
    FTGData host(Run(), nullptr);
    host.CreateDefaultLayers();
    Built(host);
    ASSERT_EQ(host.EntityCount(), 2u);
    const int kernel = KernelEntityCount(host.GetDataArea());

    auto first = std::make_unique<RecordingWindow>();
    auto second = std::make_unique<RecordingWindow>();
    auto parasite1 = std::make_unique<FTGDataParasite>(first.get(), &host);
    auto parasite2 = std::make_unique<FTGDataParasite>(second.get(), &host);
    // Unbound parasites show nothing of the host yet.
    EXPECT_EQ(KernelEntityCount(parasite1->GetDataArea()), 0);
    EXPECT_EQ(parasite1->GetEntities(), host.GetEntities());
    first->SetDrawingData(parasite1.get());
    second->SetDrawingData(parasite2.get());
    ShowWindow(*first);
    ShowWindow(*second);
    EXPECT_EQ(parasite1->GetDataArea()->entities, host.GetDataArea()->entities);
    EXPECT_EQ(parasite2->GetDataArea()->entities, host.GetDataArea()->entities);
    second->ZoomByFactor(0.5);
    EXPECT_NE(first->ExtentsMaximum().GetX(), second->ExtentsMaximum().GetX());
    EXPECT_NE(first->Viewport(), second->Viewport());
    const QImage picture = Picture(*second, "parasite-zoomed");
    EXPECT_TRUE(Near(picture, Device(*second, 400, 150), qRgb(0, 255, 0))) << "the terrain line is drawn";

    // Closing one view keeps the host's entities, extents and kernel lists.
    first->Destroy();
    first.reset();
    parasite1.reset();
    EXPECT_EQ(host.EntityCount(), 2u);
    EXPECT_EQ(KernelEntityCount(host.GetDataArea()), kernel);
    EXPECT_FLOAT_EQ(host.ExtentsMaximum()->GetX(), 400.0f);
    Picture(*second, "");
    second->Destroy();
}

// A run closed while its views still stand deletes the shared drawing data first: the parasites
// left behind free and read nothing of it (the sanitizer checks).
TEST_F(FTGDataTest, AParasiteOutlivingItsHostKeepsNothingOfIt) {
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "T", {{0, 0, 0}, {400, 0, 0}}), 0);
    auto host = std::make_unique<FTGData>(Run(), nullptr);
    host->CreateDefaultLayers();
    Built(*host);
    auto window = std::make_unique<RecordingWindow>();
    auto parasite = std::make_unique<FTGDataParasite>(window.get(), host.get());
    window->SetDrawingData(parasite.get());
    ShowWindow(*window);
    ASSERT_EQ(parasite->GetDataArea()->entities, host->GetDataArea()->entities);
    host.reset();
    EXPECT_EQ(parasite->GetHost(), nullptr);
    EXPECT_EQ(parasite->GetEntities(), nullptr);
    EXPECT_EQ(parasite->EntityCount(), 0u);
    window->SetDrawingData(nullptr);
    window->Destroy();
    parasite.reset();
}

TEST_F(FTGDataTest, DocumentFactoryMakesDrawingDataAndThePlanViewDrawsIt) {
    InstallDrawingDataFactory();
    ASSERT_EQ(StoreBarrier(Run()->GetBase(), "Wall", {{0, 0, 0}, {200, 0, 0}}, 10.0f), 0);
    Run()->RebuildDrawingData();
    auto* shared = dynamic_cast<FTGData*>(Run()->GetDrawingData());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->EntityCount(), 1u);
    FDrawingPlanView view(*Run());
    ASSERT_NE(view.GetParasite(), nullptr);
    EXPECT_EQ(view.GetParasite()->GetHost(), shared);
    ShowWindow(view);
    const QImage picture = Picture(view, "plan-view-barrier");
    EXPECT_TRUE(Near(picture, Device(view, 100, 0), qRgb(255, 0, 0))) << "the red wall";
    // A revert rebuilds the shared data: the view takes a parasite of the new one.
    view.Notify(kNotifyRunReverted, 0);
    EXPECT_EQ(view.GetParasite(), nullptr);
    Run()->RebuildDrawingData();
    view.Notify(uiframe::vnRevert, 0);
    ASSERT_NE(view.GetParasite(), nullptr);
    EXPECT_EQ(view.GetParasite()->GetHost(), Run()->GetDrawingData());
    const QImage again = Picture(view, "");
    EXPECT_TRUE(Near(again, Device(view, 100, 0), qRgb(255, 0, 0)));
    view.Destroy();
    SetDrawingDataFactory({});
}

// A parallel-barrier design is drawn in the plan as its line and twin, one entity a segment; the
// design's other members (locations, surfaces, roadways) belong to its own view.
TEST_F(FTGDataTest, AParallelBarrierDesignMakesOneEntityASegment) {
    OdBase* base = Run()->GetBase();
    auto* design = new RVDesign();
    ASSERT_GE(design->Assign(base), 0);
    const XYZ corners[] = {{0, 0, 0}, {50, 0, 0}, {50, 40, 0}};
    for (const XYZ& at : corners) {
        auto* point = new FPoint();
        ASSERT_GE(point->Assign(base), 0);
        point->X() = at.x;
        point->Y() = at.y;
        point->Z() = at.z;
        ASSERT_GE(design->thePoints.Append(point, 1), 0);
        point->Forget();
    }
    ASSERT_EQ(design->Store(OdDEEP), 0);

    FTGData data(Run(), nullptr);
    data.CreateDefaultLayers();
    data.AddObjectEntities(design, kEntitiesAdd, true, false);
    ASSERT_EQ(data.EntityCount(), 2u);
    for (FScreenEntity* entity : *data.GetEntities()) {
        auto* segment = dynamic_cast<FPBDesignScreenEntity*>(entity);
        ASSERT_NE(segment, nullptr);
        EXPECT_NE(segment->GetDesignLine(), nullptr);
        EXPECT_NE(segment->GetTwinLine(), nullptr);
    }
    data.AddObjectEntities(design, kEntitiesRemove, true, false);
    EXPECT_EQ(data.EntityCount(), 0u);
    design->Forget();
}

TEST_F(FTGDataTest, DrawingDataWithoutDataAreaIsInertAndSafeToDelete) {
    // A parasite without a host has no shared entities: every operation finds nothing.
    FTGDataParasite orphan(nullptr, nullptr);
    FPoint low(1, 2, 3, 0), high(4, 5, 6, 0);
    orphan.BuildAllEntities(low, high);
    EXPECT_FLOAT_EQ(low.GetX(), 1.0f);
    FPoint at(10, 10, 0, 0);
    FViewFilter filter;
    EXPECT_EQ(orphan.FindNearestEntity(nullptr, &at, &filter, 20.0f, false, -1), nullptr);
    FScreenEntityList result;
    EXPECT_EQ(orphan.SelectEntitiesInRect(nullptr, &result, &at, &at, &filter, true, -1), 0);
    EXPECT_TRUE(result.IsEmpty());
}

}  // namespace
