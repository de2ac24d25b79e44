#pragma once
// The barrier design table, "Barrier Design" (dialog 13400, `FBarrierDesignTable`): how one
// barrier design (or, opened without one, the run's barriers at their input heights) serves the
// receivers, and what it costs.
//
// Main grid (10 columns), below a header of 15 rows:
// - per receiver a title row (name, number, calculated level, noise reduction, goal and their
//   difference, then its most important barrier segment: barrier, point number, input height,
//   partial level) and up to nine rows of the next important segments (with command 305 off only
//   the title); segments are ranked by the energy their perturbation results carry to the
//   receiver (a pair result counts fully for both segments), in the specified Shell sort;
// - the barrier section: a separator, one row per barrier with "$" and its cost (area x $/sq ft
//   or volume x $/cu yd, rounded to hundreds), a separator.
// Cost strip (a second grid, id 103, 60 px along the bottom): exactly three lines, "Total Cost,
// All Barriers", "Cost (Barrier) / DU Benefitted" and "Cost (Barrier + Miscellaneous Other) / DU
// Benefitted" (the barrier costs plus length x $/ft, per dwelling unit of all receivers listed).
// Printing appends the three lines and a separator to the main list for the print and removes
// them after; the export leaves them out.
//
// A design-bound table follows 28 (a segment's step changed) by the difference of two stored
// energies per perturbation result; when either is not stored (negative) the receiver is formed
// afresh from its stored results, as a rebuild would. 29 shows the changed rows; 30 and 70
// rebuild; 61 for the design closes the table; 62 moves it to the new design. Data rows only while
// the run's calculation state is 1 or 2.
#include <tables/gentbl.h>
#include <tables/sndrtbl.h>

#include <nobject/units.h>

#include <memory>
#include <vector>

class FBarrier;
class FBarrierDesign;
class FBarrierWrapper;
class FPerturbVectorResult;
class FReceiverResults;
struct DesignNotificationStruct;
struct DesignReplacedNotificationStruct;

// ---- receivers and their important segments ----

// The partial energy of one barrier segment (named by its start point) at one receiver.
struct ReceiverBarrierSortElement {
    ReceiverBarrierSortElement(const OdOnDemand& barrier, const OdOnDemand& point);
    OdOnDemand point;
    OdOnDemand barrier;
    float energy = 0.0f;
    // A perturbation result gave a negative (not stored) energy for the segment.
    uint8_t invalid = 0;
    // The perturbation-step update changed the energy.
    uint8_t changed = 0;
    float level = 0.0f;
    // level = 10 log10(energy) when energy > 0; else the level stays.
    void ComputeLevel();
};
// A title's segments; owns them.
using BarrierSortList = std::vector<std::unique_ptr<ReceiverBarrierSortElement>>;

// A row of one receiver showing one segment (element, owned by the receiver's title); as itself
// the important-segment row: six empty cells, the segment's four, one empty cell.
class FReceiverBarrierResultsRow : public FSpreadRow {
public:
    FReceiverBarrierResultsRow(const OdOnDemand& receiver, const OdOnDemand& point,
                               ReceiverBarrierSortElement* element);
    OdOnDemand* GetObjectRef() override { return &receiver; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    virtual bool IsReceiverTitle() const { return false; }
    void ComputePartialLevel();

    ReceiverBarrierSortElement* GetElement() const { return element; }
    void SetElement(ReceiverBarrierSortElement* shown) { element = shown; }

protected:
    FReceiverBarrierResultsRow() = default;
    // Cells 7 to 10: barrier name, point number, the point's input height, the partial level (or
    // "invalid"); four empty cells without an element.
    void WriteSegmentCells(tablestream& stream);

    OdOnDemand receiver;
    OdOnDemand point;
    ReceiverBarrierSortElement* element = nullptr;
};

// The title row of a receiver: its levels and its list of segments.
class FReceiverBarrierResultsTitle : public FReceiverBarrierResultsRow {
public:
    // The receiver and its first point; the goal copied from the receiver.
    FReceiverBarrierResultsTitle(FReceiver* receiver, OdObject* point);
    void Write(tablestream& stream) override;
    bool IsReceiverTitle() const override { return true; }

    // Fills the values from the stored results and inserts the further important-segment rows at
    // index (advanced): up to ten segments in all with showAll, else only the title's.
    void ComputeFromResults(FSpreadRowList& rows, int& index, bool showAll);
    // Adds a result's energy e to the segment's element (made when new); e < 0 marks it invalid.
    void AddPartialEnergy(float e, const OdOnDemand& barrier, const OdOnDemand& point);
    void SortSegments();
    void ComputeLevels();
    void AddImportantSegmentRows(FSpreadRowList& rows, int& index, bool showAll);
    // The element of the segment that starts at point; null when the receiver has none.
    ReceiverBarrierSortElement* FindElement(const OdOnDemand& point);

    float GetTotalEnergy() const { return totalEnergy; }
    float GetCalcLevel() const { return calcLevel; }
    float GetCalcReduction() const { return calcReduction; }
    bool HasNoResults() const { return noResults != 0; }
    const BarrierSortList& GetSegments() const { return segments; }

protected:
    // The values and the list formed afresh from the stored results (no rows made). → whether the
    // receiver has results that were read.
    bool FormFromResults();
    // The energy of result this title judges: 0 and e; another status ends the walk.
    virtual int ResultEnergy(FPerturbVectorResult* result, float& e) = 0;
    // The total before the perturbation results: the stored energy at input heights (fixed) or
    // the base energy of the paths no perturbed segment touches (design).
    virtual float BaseEnergy(FReceiverResults* results) = 0;
    // The design title adds each result's energy to the total (a negative one: no usable results).
    virtual void CountResult(float e) {}

    float totalEnergy = 0.0f;
    float noBarrierLevel = 0.0f;
    float calcLevel = 0.0f;
    float calcReduction = 0.0f;
    float calcMinusGoal = 0.0f;
    float goal = 0.0f;
    uint8_t noResults = 0;
    BarrierSortList segments;
};

// Barriers at their input heights: the stored total; the results' input-height elements only rank.
class FFixedRecBarResultsTitle : public FReceiverBarrierResultsTitle {
public:
    using FReceiverBarrierResultsTitle::FReceiverBarrierResultsTitle;

protected:
    int ResultEnergy(FPerturbVectorResult* result, float& e) override;
    float BaseEnergy(FReceiverResults* results) override;
};

// Barriers at the steps of a design.
class FPertRecBarResultsTitle : public FReceiverBarrierResultsTitle {
public:
    FPertRecBarResultsTitle(FReceiver* receiver, OdObject* point, FBarrierDesign* design);
    // The update of notification 28 for the perturbation perturbation (its new step stored in it)
    // whose step was oldStep, on the rows of this title from index on. Rows whose values changed
    // and are loaded are marked changed; → whether one was marked.
    bool ApplyPerturbationStep(OdObject* perturbation, int oldStep, FSpreadRowList& rows, int index);

protected:
    int ResultEnergy(FPerturbVectorResult* result, float& e) override;
    float BaseEnergy(FReceiverResults* results) override;
    void CountResult(float e) override;

private:
    // Points the rows of this title (from index on) at the list's elements in order; with
    // changedOnly only rows whose element is new or changed recompute. → whether one was marked.
    bool RepointRows(FSpreadRowList& rows, int index, bool all);

    FBarrierDesign* design;
};

// ---- barriers and costs ----

// One barrier of the design (or of the run) with its cost.
class FBarrierSubTableRow : public FSpreadRow {
public:
    explicit FBarrierSubTableRow(FBarrierWrapper* wrapper);
    explicit FBarrierSubTableRow(FBarrier* barrier);
    OdOnDemand* GetObjectRef() override { return &barrier; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    // The cost; costWithOther while the other-cost total sums (FBarrierOtherCostSumLine).
    double GetCost() override;
    void Recalculate() override;
    virtual bool IsReceiverTitle() const { return false; }

    OdOnDemand& GetWrapperRef() { return wrapper; }
    float GetLength() const { return length.Value(); }
    float GetArea() const { return area.Value(); }
    float GetVolume() const { return volume.Value(); }
    float GetCostValue() const { return cost; }
    float GetCostWithOther() const { return costWithOther; }

private:
    OdOnDemand wrapper;
    OdOnDemand barrier;
    OdOnDemand point;
    Float32MetersFeet length;
    Float32SquareMetersFeet area;
    Float32CuMeterYard volume;
    float cost = 0.0f;
    float costWithOther = 0.0f;
};

// A total over the barrier rows of the main list: in the strip (two columns) or, for printing, at
// the end of the main list (six columns).
class FBarrierCostSumLine : public FSpreadRow {
public:
    FBarrierCostSumLine(FSpreadRowList* rows, bool inStrip);
    void Write(tablestream& stream) override;
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    int GetRowKind() const override { return 4; }
    virtual const char* GetLabel() const = 0;
    double GetValue() const { return value; }

protected:
    // The sum of GetCost over every row of the main list.
    double Sum() const;

    double value = 0.0;
    FSpreadRowList* rows;
    uint8_t inStrip;
};

class FTotalBarrierCostSumLine : public FBarrierCostSumLine {
public:
    FTotalBarrierCostSumLine(FSpreadRowList* rows, bool inStrip);
    const char* GetLabel() const override { return "Total Cost, All Barriers"; }
    void Recalculate() override;
};

class FBarrierCostPerDUSumLine : public FBarrierCostSumLine {
public:
    FBarrierCostPerDUSumLine(FSpreadRowList* rows, bool inStrip, int32_t dwellingUnits);
    const char* GetLabel() const override { return "Cost (Barrier) / DU Benefitted"; }
    void Recalculate() override;

protected:
    int32_t dwellingUnits;
};

class FBarrierOtherCostSumLine : public FBarrierCostPerDUSumLine {
public:
    FBarrierOtherCostSumLine(FSpreadRowList* rows, bool inStrip, int32_t dwellingUnits);
    const char* GetLabel() const override { return "Cost (Barrier + Miscellaneous Other) / DU Benefitted"; }
    void Recalculate() override;
};

// The thin row around the barrier section; the line after column keepColumn stays visible.
class FBarrierTableSeparatorRow : public FSeparatorRow {
public:
    FBarrierTableSeparatorRow(int columns, int keepColumn) : FSeparatorRow(columns), keepColumn(keepColumn) {}
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;

private:
    int32_t keepColumn;
};

// ---- the table ----

inline constexpr uint32_t CM_SHOWIMPORTANTSEGMENTS = 305;
inline constexpr int kCostStripId = 103;
inline constexpr int kCostStripHeight = 60;

class FBarrierDesignTable : public FTableView {
public:
    static constexpr int kDialog = 13400;
    static constexpr const char* kViewName = "Barrier Design";
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }
    // Registers the dialog: the main grid and the cost strip below it.
    static void RegisterDialog();

    FBarrierDesignTable(FGVSDocument& document, uiframe::TWindow* parent);
    ~FBarrierDesignTable() override;

    int GetExtraTitleRows() override { return 3; }
    int SetupHeader() override;
    int GetRowCount() override { return insertIndex; }
    const char* GetTableType() override { return "RESULTS:"; }
    const char* GetTableTitle() override { return "BARRIER DESIGN"; }
    std::string GetDesignName() override;
    // The version of the stored results ("%S": "Calculated with " and it).
    std::string GetCalculationVersion() override;
    bool HasDesign() override { return design != nullptr; }
    const char* GetViewName() const override { return kViewName; }
    // Receivers (kind 0).
    bool AcceptsObject(ViewNotificationStruct* record) override;
    // The title and important-segment rows of one receiver at the insert index.
    void AddObjectRows(FPolylineObject* object, bool locate) override;
    void FillFromDatabase() override;
    // Prints with the three cost lines and a separator appended to the main list, which has its
    // former length again afterwards.
    bool PrintTable(bool restore) override;
    bool Rebuild(bool clear) override;
    void SetupWindow() override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    bool Notify(int event, intptr_t item) override;

    bool VnObjectAdded(ViewNotificationStruct* record) override { return true; }
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override { return true; }
    bool VnPerturb(PerturbNotificationStruct* record) override;
    bool VnRunModified(void* record) override { return Rebuild(false); }
    virtual bool VnDesignDeleted(DesignNotificationStruct* record);
    virtual bool VnDesignReplaced(DesignReplacedNotificationStruct* record);

    // Command 305: the table's own setting inverted, the menu's check mark set to match, rebuilt.
    void CmShowImportantSegments();
    // Enabled while the document has a "Barrier Design" view.
    void CeShowImportantSegments(uiframe::TCommandEnabler& ce);

    // The separator, one row per barrier, the separator, at the insert index.
    void AddBarrierSection();
    // The three cost lines into the strip (emptied first), or at the end of the main list
    // followed by a separator.
    void AddCostLines(bool inStrip);
    // Renders the strip's rows into its grid rows 1..3.
    void RenderCostStrip();

    FBarrierDesign* GetDesign() const { return design; }
    FSpreadSheet* GetCostStrip() const { return costStrip; }
    FSpreadRowList& GetCostRows() { return costRows; }
    int32_t GetDwellingUnits() const { return dwellingUnits; }
    bool ShowsImportantSegments() const { return showImportantSegments; }

    UI_RESPONSE_TABLE(FBarrierDesignTable, FTableView,
                      uiframe::EvCommand(CM_SHOWIMPORTANTSEGMENTS, &FBarrierDesignTable::CmShowImportantSegments),
                      uiframe::EvCommandEnable(CM_SHOWIMPORTANTSEGMENTS,
                                               &FBarrierDesignTable::CeShowImportantSegments))

private:
    // The run's calculation state (1 or 2: results exist).
    int32_t ResultsState() const;
    bool IsShownDesign(OdOnDemand& ref) const;
    void Report(int status, int line) const;

    FBarrierDesign* design = nullptr;
    FReceiverSwitchSet receivers;
    FSpreadSheet* costStrip = nullptr;
    int32_t insertIndex = 0;
    int32_t dwellingUnits = 0;
    bool showImportantSegments = true;
    FSpreadRowList costRows;
};

// The module's other-cost switch: true while FBarrierOtherCostSumLine sums.
bool BarrierOtherCostSumming();
