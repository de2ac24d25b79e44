#pragma once
// "Diagnosis by Barrier Segment" (dialog 12800): for every receiver a title row with its total
// level with barriers and its most important barrier segment, then up to nine rows of the next
// most important segments, each with the partial level of the sound the calculation attributed to
// it (a pair result counts for both of its segments). Segments are ordered by energy with the
// Shell sort of resultmath.h, whose order of equal energies is part of what the table shows.
//
// Without a design the segments' energies are those at the barriers' input heights; a
// design-bound table takes the design's chosen steps and, on 28, moves each touched segment's
// energy by the difference of two stored energies, sorts again and re-points its rows (the number
// of rows of a receiver stays as made). A receiver whose sums meet a value that was not stored is
// formed afresh from its stored results instead.
#include <tables/sndrtbl.h>

#include <memory>
#include <vector>

class FBarrierDesign;
class FPerturbVectorResult;
class FReceiverResults;

// One barrier segment seen from one receiver, named by the barrier point where it starts.
struct BarrierSortElement {
    BarrierSortElement(const OdOnDemand& barrier, const OdOnDemand& point) : point(point), barrier(barrier) {}
    // level = 10 log10(energy), 0 without an energy above 0 (never rounded).
    void UpdateLevel();

    OdOnDemand point;
    OdOnDemand barrier;
    float energy = 0.0f;
    uint8_t invalid = 0;   // a value for the segment was not stored
    uint8_t changed = 0;   // a step change touched its energy
    float level = 0.0f;
};

// The segments of one receiver: in the order found, after SortElements by energy. Owns them.
using BarrierSortList = std::vector<std::unique_ptr<BarrierSortElement>>;

// A segment row below its receiver's title (and the base of the title row).
class FResultsByBarSegRow : public FSpreadRow {
public:
    FResultsByBarSegRow(const OdOnDemand& receiver, const OdOnDemand& point, BarrierSortElement* element)
        : receiver(receiver), point(point), element(element) {}
    OdOnDemand* GetObjectRef() override { return &receiver; }
    OdOnDemand* GetSecondRef() override { return &point; }
    // Three empty cells, barrier name, segment's first point name and number, "invalid" or the
    // level, a blank cell and an empty one.
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    virtual bool IsTitle() const { return false; }
    virtual void UpdateLevels();

    BarrierSortElement* GetElement() const { return element; }
    void SetElement(BarrierSortElement* shown) { element = shown; }

protected:
    FResultsByBarSegRow() = default;
    // The element's barrier, point name, point number and level cells.
    void WriteSegmentCells(tablestream& stream);

    OdOnDemand receiver;
    OdOnDemand point;
    BarrierSortElement* element = nullptr;
};

// The title row of one receiver; it shows the most important segment itself.
class FGenericBarrierResultsTitle : public FResultsByBarSegRow {
public:
    FGenericBarrierResultsTitle(FReceiver* receiver, OdObject* point);
    // Name, number, total level (or "no calc", "invalid", "inactive"), then the first segment's
    // cells, or four empty cells without one; the row ends with an empty cell.
    void Write(tablestream& stream) override;
    bool IsTitle() const override { return true; }
    // The first segment's level and the total level.
    void UpdateLevels() override;

    // Collects the segments from the stored results, sorts them and inserts the rows of the
    // second to the tenth at insertionIndex (advanced).
    void BuildSegmentRows(FSpreadRowList& rows, int32_t& insertionIndex);
    // Adds energy to the segment of point (made when new); a negative energy marks it invalid.
    void AddSegmentEnergy(float energy, const OdOnDemand& barrier, const OdOnDemand& point);
    BarrierSortElement* FindElement(const OdOnDemand& point);
    void SortElements();
    // Shows the sorted elements in the receiver's rows: the title at index titleIndex takes the
    // first, the segment rows after it the next ones (none past the end); rows whose element
    // changed are updated, and marked changed when they are loaded.
    void RepointRows(FSpreadRowList& rows, int titleIndex);

    const BarrierSortList& GetElements() const { return elements; }
    float GetTotalEnergy() const { return totalEnergy; }
    float GetTotalLevel() const { return totalLevel; }
    bool IsInvalid() const { return invalid != 0; }

protected:
    // Sets the total energy and the elements from the receiver's stored results (all cleared
    // first). → false when the results cannot be used at all (no segment rows).
    bool Collect();
    // The start of the total energy and a result's energy, as each kind of title forms them.
    virtual float StartEnergy(FReceiverResults& results) = 0;
    // 0 and energy of result (negative: not stored); a status ends the walk.
    virtual int ResultEnergy(FPerturbVectorResult& result, float& energy) = 0;
    // Whether a result's energy adds to the total (the design's titles) or the total is the
    // stored one (input heights).
    virtual bool SumsTotal() const = 0;

    float totalEnergy = 0.0f;
    float totalLevel = 0.0f;
    uint8_t invalid = 0;
    BarrierSortList elements;
};

// The title of a table without a design: energies at the barriers' input heights.
class FFixedBarrierResultsTitle : public FGenericBarrierResultsTitle {
public:
    using FGenericBarrierResultsTitle::FGenericBarrierResultsTitle;

protected:
    float StartEnergy(FReceiverResults& results) override;
    int ResultEnergy(FPerturbVectorResult& result, float& energy) override;
    bool SumsTotal() const override { return false; }
};

// The title of a design-bound table: energies at the design's chosen steps.
class FPerturbableBarrierResultsTitle : public FGenericBarrierResultsTitle {
public:
    FPerturbableBarrierResultsTitle(FReceiver* receiver, OdObject* point, FBarrierDesign* design)
        : FGenericBarrierResultsTitle(receiver, point), design(design) {}
    // Takes a step change of the segment that starts at start (see the head of this file); rows
    // from titleIndex on are re-pointed. → true when anything changed.
    bool ApplyStepChange(FSpreadRowList& rows, int titleIndex, const FBarrierPointOnDemand& start, int oldStep,
                         int newStep);

protected:
    float StartEnergy(FReceiverResults& results) override;
    int ResultEnergy(FPerturbVectorResult& result, float& energy) override;
    bool SumsTotal() const override { return true; }

private:
    FBarrierDesign* design;
};

// The energy of a perturbation result at the barriers' input heights (see InputHeightIndex): 0
// and energy; 0 and energy 0 for a result without a barrier point; a status of a failed load or
// read (reported).
int InputHeightEnergy(FPerturbVectorResult& result, float& energy);

class FSoundResultsByBarrierTable : public FSoundTable {
public:
    static constexpr int kDialog = 12800;
    static constexpr const char* kViewName = "Diagnosis by Barrier Segment";
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }

    FSoundResultsByBarrierTable(FGVSDocument& document, uiframe::TWindow* parent);

    int SetupHeader() override;
    const char* GetTableTitle() override { return "SOUND-LEVEL DIAGNOSIS BY BARRIER SEGMENT"; }
    const char* GetViewName() const override { return kViewName; }
    // The title of the receiver's first point and its segment rows.
    void AddObjectRows(FPolylineObject* object, bool locate) override;
    bool VnPerturb(PerturbNotificationStruct* record) override;

protected:
    bool FollowsPerturbations() const override { return true; }
};
