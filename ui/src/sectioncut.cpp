// The grid of the entities' plan boxes that a section line searches (ui/sectioncut.h).
#include <ui/sectioncut.h>

#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Entities a cell holds on average when the grid is made.
constexpr double kEntitiesPerCell = 16.0;
constexpr int32_t kMostColumns = 512;

bool Finite(const double box[4]) {
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

double Reach(const double box[4]) {
    return std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])});
}

int32_t CellOf(double at, double origin, double width, int32_t count) {
    const double place = std::floor((at - origin) / width);
    if (!(place >= 0.0)) return 0;
    if (place >= static_cast<double>(count)) return count - 1;
    return static_cast<int32_t>(place);
}

// Which side of the section's line a box lies on, with the margin that makes "clear" certain.
//
// The cut test (TG_INTERSECT_LS of the entity's segment f with the line s) answers a crossing only
// when the crossing's parameter along f, cross(ds, f0 - s0) / cross(df, ds), lies within
// [-1e-7, 1 + 2e-7], and never when |cross(df, ds)| <= 1e-7. With n0, n1 the crosses
// cross(ds, p - s0) at f's two ends, the parameter is n0 / (n0 - n1). When both lie beyond m on one
// side, that quotient falls short of 0 or passes 1 by at least min(|n0|, |n1|) / |n0 - n1|, and
// |n0 - n1| = |cross(df, ds)| <= |df|1 |ds|1 <= 4 C |ds|1, C the greatest magnitude of any
// coordinate involved; the rounding of the test's products and differences, and of the crosses
// computed here, is a few units in the last place of 4 C |ds|1. So m = 1e-5 (4 C + 1) |ds|1,
// above 4 (3e-7 + rounding) (4 C + 1) |ds|1, keeps the parameter out of range for every segment
// between corners of a box whose four corners lie beyond m. A segment's box has its two ends as
// corners; the cross is linear, so a cell's box clear of the line holds only clear boxes.
class LineSide {
public:
    LineSide(const TG_LINE_2D& line, double reach)
        : sx(line.start.x), sy(line.start.y), dx(line.end.x - line.start.x), dy(line.end.y - line.start.y) {
        const double c = std::max({reach, std::fabs(line.start.x), std::fabs(line.start.y), std::fabs(line.end.x),
                                   std::fabs(line.end.y)});
        margin = 1e-5 * (4.0 * c + 1.0) * (std::fabs(dx) + std::fabs(dy));
        usable = margin < kInfinity && !std::isnan(c);
    }
    // Every point of box lies beyond the margin on one side.
    bool Clear(const double box[4]) const {
        if (!usable) return false;
        const double a = Cross(box[0], box[1]), b = Cross(box[2], box[1]);
        const double c = Cross(box[0], box[3]), d = Cross(box[2], box[3]);
        return (a > margin && b > margin && c > margin && d > margin) ||
               (a < -margin && b < -margin && c < -margin && d < -margin);
    }

private:
    double Cross(double x, double y) const { return dx * (y - sy) - dy * (x - sx); }
    double sx, sy, dx, dy;
    double margin = 0.0;
    bool usable = false;
};

}  // namespace

void FSectionCutIndex::Candidates(const FScreenEntityList& entities, const TG_LINE_2D& line,
                                  std::vector<FScreenEntity*>& out) {
    madeWhole = !TakeUpChanges(entities);
    if (madeWhole) Make(entities);
    list = &entities;
    instance = entities.Instance();
    changes = entities.Changes();
    geometry = FScreenEntity::GeometryStamp();

    const LineSide side(line, reach);
    std::vector<std::pair<int64_t, FScreenEntity*>> found;
    for (const Cell& cell : cells) {
        if (cell.members.empty() || side.Clear(cell.box)) continue;
        for (const Slot& slot : cell.members)
            if (!side.Clear(slot.box)) found.emplace_back(slot.key, slot.entity);
    }
    for (const Slot& slot : loose) found.emplace_back(slot.key, slot.entity);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    out.reserve(found.size());
    for (const auto& [key, entity] : found) out.push_back(entity);
}

bool FSectionCutIndex::TakeUpChanges(const FScreenEntityList& entities) {
    if (list != &entities || instance != entities.Instance()) return false;
    // The last word of the list on each entity it added or detached since.
    std::unordered_map<FScreenEntity*, std::pair<bool, int64_t>> last;
    if (!entities.ChangesSince(changes, [&](FScreenEntity* entity, bool added, int64_t key) {
            last[entity] = {added, key};
        }))
        return false;
    // The list first: an entity detached (and perhaps destroyed) is only forgotten; one it holds
    // now is read.
    for (const auto& [entity, state] : last) {
        if (where.Contains(entity)) Erase(entity);
        if (state.first) Insert(entity, state.second);
    }
    // Then the entities rebuilt since: those listed are read again (a noted one that is not
    // listed may be gone and is not touched). Without the notes the index is made again whole,
    // so what was taken up above does no harm.
    return FScreenEntity::GeometryChangesSince(geometry, [&](const FScreenEntity* noted) {
        const Where* found = where.Find(noted);
        if (found == nullptr) return;
        const Where at = *found;
        const Slot& slot =
            at.cell < 0 ? loose[at.position] : cells[static_cast<std::size_t>(at.cell)].members[at.position];
        FScreenEntity* entity = slot.entity;
        const int64_t key = slot.key;
        Erase(entity);
        Insert(entity, key);
    });
}

void FSectionCutIndex::Make(const FScreenEntityList& entities) {
    // From now on the list keeps its changes for the next time.
    entities.KeepChanges();
    cells.clear();
    loose.clear();
    where.Clear();
    reach = 0.0;
    // Every entry read once: its key and box, and whether it has a finite one.
    std::vector<Slot> read;
    std::vector<char> boxed;
    read.reserve(entities.Count());
    boxed.reserve(entities.Count());
    double low[2] = {kInfinity, kInfinity}, high[2] = {-kInfinity, -kInfinity};
    std::size_t boxes = 0;
    for (FScreenEntity* entity : entities) {
        Slot slot{entity, entities.OrderKey(entity), {0.0, 0.0, 0.0, 0.0}};
        const bool finite = entity->GetSkewCutBox(slot.box) && Finite(slot.box);
        read.push_back(slot);
        boxed.push_back(finite ? 1 : 0);
        if (!finite) continue;
        const double centre[2] = {(slot.box[0] + slot.box[2]) * 0.5, (slot.box[1] + slot.box[3]) * 0.5};
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::min(low[axis], centre[axis]);
            high[axis] = std::max(high[axis], centre[axis]);
        }
        ++boxes;
    }
    const int32_t side = std::clamp(static_cast<int32_t>(std::sqrt(static_cast<double>(boxes) / kEntitiesPerCell)), 1,
                                    kMostColumns);
    columns = rows = side;
    originX = boxes != 0 ? low[0] : 0.0;
    originY = boxes != 0 ? low[1] : 0.0;
    const double width = boxes != 0 ? (high[0] - low[0]) / side : 0.0;
    const double height = boxes != 0 ? (high[1] - low[1]) / side : 0.0;
    cellWidth = width > 0.0 && std::isfinite(width) ? width : 1.0;
    cellHeight = height > 0.0 && std::isfinite(height) ? height : 1.0;
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                 Cell{{kInfinity, kInfinity, -kInfinity, -kInfinity}, {}});
    // Each entry's cell found once, for the count that reserves the cells and for the placing.
    std::vector<int32_t> placed(read.size(), -1);
    std::vector<uint32_t> counts(cells.size(), 0);
    for (std::size_t i = 0; i < read.size(); ++i) {
        placed[i] = CellFor(read[i], boxed[i] != 0);
        if (placed[i] >= 0) ++counts[static_cast<std::size_t>(placed[i])];
    }
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].members.reserve(counts[i]);
    where.Reserve(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) Place(read[i], placed[i]);
}

int32_t FSectionCutIndex::CellIndex(const double box[4]) const {
    const int32_t column = CellOf((box[0] + box[2]) * 0.5, originX, cellWidth, columns);
    const int32_t row = CellOf((box[1] + box[3]) * 0.5, originY, cellHeight, rows);
    return row * columns + column;
}

void FSectionCutIndex::Insert(FScreenEntity* entity, int64_t key) {
    Slot slot{entity, key, {0.0, 0.0, 0.0, 0.0}};
    const bool boxed = entity->GetSkewCutBox(slot.box) && Finite(slot.box);
    Place(slot, CellFor(slot, boxed));
}

int32_t FSectionCutIndex::CellFor(const Slot& slot, bool boxed) const {
    return boxed && !cells.empty() ? CellIndex(slot.box) : -1;
}

void FSectionCutIndex::Place(const Slot& slot, int32_t index) {
    if (index < 0) {
        where[slot.entity] = Where{-1, static_cast<uint32_t>(loose.size())};
        loose.push_back(slot);
        return;
    }
    reach = std::max(reach, Reach(slot.box));
    Cell& cell = cells[static_cast<std::size_t>(index)];
    cell.box[0] = std::min(cell.box[0], slot.box[0]);
    cell.box[1] = std::min(cell.box[1], slot.box[1]);
    cell.box[2] = std::max(cell.box[2], slot.box[2]);
    cell.box[3] = std::max(cell.box[3], slot.box[3]);
    where[slot.entity] = Where{index, static_cast<uint32_t>(cell.members.size())};
    cell.members.push_back(slot);
}

void FSectionCutIndex::Erase(FScreenEntity* entity) {
    const Where* found = where.Find(entity);
    if (found == nullptr) return;
    const Where at = *found;
    where.Erase(entity);
    std::vector<Slot>& members = at.cell < 0 ? loose : cells[static_cast<std::size_t>(at.cell)].members;
    if (at.position + 1 != members.size()) {
        members[at.position] = members.back();
        where[members[at.position].entity].position = at.position;
    }
    members.pop_back();
}
