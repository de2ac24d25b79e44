#pragma once
// FSectionCutIndex: a grid of the plan boxes of a drawing's screen entities, kept beside its entity
// list, so that a section line cuts only the entities it may meet instead of every entity of the
// list. It follows the list's adds and detaches and the entities' rebuilds (their geometry notes)
// as they come, and starts again from the whole list when it cannot.
//
// What it leaves out is certain to give no cut: an entity whose box lies wholly on one side of
// the section's line, farther from it than the cut test's tolerances and the rounding of its
// arithmetic can reach (see Candidates). The section's own tests decide for every other entity.
#include <tg/tg_types.h>
#include <ui/entityplaces.h>

#include <cstdint>
#include <vector>

class FScreenEntity;
class FScreenEntityList;

class FSectionCutIndex {
public:
    // The entities of list whose CutBySkewLine with line may answer a crossing, in list order
    // (front first), into out (emptied first): each entity left out answers null for line.
    void Candidates(const FScreenEntityList& list, const TG_LINE_2D& line, std::vector<FScreenEntity*>& out);

    // How the index took up the list at the last Candidates: from the whole list, or by its
    // changes alone (for tests).
    bool LastMadeWhole() const { return madeWhole; }

private:
    struct Slot {
        FScreenEntity* entity;
        int64_t key;
        double box[4];
    };
    struct Cell {
        double box[4];
        std::vector<Slot> members;
    };
    struct Where {
        int32_t cell;  // -1: among the loose ones
        uint32_t position;
    };

    bool TakeUpChanges(const FScreenEntityList& list);
    void Make(const FScreenEntityList& list);
    // Reads entity's box and places it.
    void Insert(FScreenEntity* entity, int64_t key);
    // The cell of slot's box's centre; -1 (among the loose ones) when not boxed or without a grid.
    int32_t CellFor(const Slot& slot, bool boxed) const;
    // Enters slot into cell index (CellFor's), or among the loose ones for -1.
    void Place(const Slot& slot, int32_t index);
    int32_t CellIndex(const double box[4]) const;
    void Erase(FScreenEntity* entity);

    const FScreenEntityList* list = nullptr;
    uint64_t instance = 0;
    uint64_t changes = 0;
    uint64_t geometry = 0;
    bool madeWhole = false;
    double originX = 0.0, originY = 0.0, cellWidth = 1.0, cellHeight = 1.0;
    int32_t columns = 0, rows = 0;
    std::vector<Cell> cells;
    // Entities without a box (or with one that is not finite): cut whatever the line.
    std::vector<Slot> loose;
    FEntityPlaces<Where> where;
    // The greatest magnitude of any coordinate of the boxes entered since the index was made.
    double reach = 0.0;
};
