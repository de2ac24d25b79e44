#pragma once
// The skew-section view (FSkewView): the vertical cut through the run along a line the analyst
// drew in a plan view, seen from the side, with the ground line and every object the line
// crossed. The plan view collects the crossings (an FSkewList) and hands them with the line's two
// end points to SetSection; the view owns the list from then on, marks the cut line in the run's
// shared drawing (an FSkewViewScreenEntity of a line object of its own, FSkewViewLine) so that the
// plan views show it, and builds its own drawing (FTGDataSkew, ftgdatas.h) from the crossings.
//
// The section is a snapshot: added, changed and deleted objects do not alter it, only a revert of
// the run rebuilds it (with a new line object). Nothing can be selected: the selection commands
// are greyed and a left-button drag pans. Closing the view takes the cut line out of the run's
// drawing and tells the other views (24).
//
// Database failures are reported with ReportDbError naming "skewview" and the line.
#include <ui/fobjview.h>

#include <nobject/dictclasses.h>

#include <cstdint>
#include <memory>

class FSkewList;
class FSkewView;
class FSkewViewScreenEntity;
class FTGData;

inline constexpr const char* kSkewViewSource = "skewview";
inline constexpr const char* kSkewViewName = "Skew Section";
inline constexpr uint32_t kCmSkewSection = 62;
inline constexpr int kSkewViewHelpContext = 62;
inline constexpr uint32_t kCmDeselectInsideRectangle = 199;
inline constexpr uint32_t kCmDeselectOutsideRectangle = 201;

// The cut line of one skew view as a run object: assigned to the run's database (so it has an
// identity the drawing and the notifications can name) but never stored; its point set stays
// empty. Its name is "Skew Section : <run title> : <view number>".
class FSkewViewLine : public FPolylineObject {
public:
    explicit FSkewViewLine(FSkewView* view) : view(view) {}
    ~FSkewViewLine() override = default;
    FPointOnDemandLSet* GetPointSet() override { return &points; }
    void GetName(OdString& text) const override;
    FSkewView* GetView() const { return view; }

private:
    FSkewView* view;
    FPointOnDemandLSet points;
};

class FSkewView : public FObjectView {
public:
    // An object view looking along (0, 0, 1) with lens 1000000, showing the eight object kinds
    // (no names, numbers, DXF objects or background; the available filter the same); the status
    // bar shows "H" and "Z". No section yet.
    FSkewView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // The cut line leaves the run's drawing (24 to the views); the drawing data, the crossings and
    // the line object are deleted.
    ~FSkewView() override;

    // Takes crossings (owned from now on) and copies the two end points; with newLine the points
    // and a new line object are assigned to the run's database and the cut line is placed in the
    // run's drawing (23 to the views when the drawing accepted it). Then new section drawing data.
    void SetSection(FSkewList* crossings, const FPoint* start, const FPoint* end, bool newLine);
    // After a revert of the run: the drawing data and the line object go, the kept line entity and
    // run drawing are forgotten, the section is set again with a new line; full view at the next
    // paint. → true.
    bool Rebuild();

    // ---- the view kind ----
    const char* GetViewName() const override { return kSkewViewName; }
    int GetHelpContext() const override { return kSkewViewHelpContext; }
    uint32_t GetCommandId() const { return kCmSkewSection; }
    int GetPlotSheetKind() const override { return FPlotSheetView::kSkewView; }

    // ---- nothing is selected ----
    void SelectInRectangle(FPoint*, FPoint*) override {}
    bool SelectAtPoint(FPoint*, unsigned) override { return false; }
    bool SelectObjectAtPoint(FPoint*, unsigned) override { return false; }
    void DrawSelectionMarks() override {}
    void EraseSelectionMarks() override {}
    void EraseEntityMark(FScreenEntity*) override {}
    void MarkEntitySelection(FScreenEntity*) override {}
    // The drawing window's handlers; a press without a mouse mode starts a pan.
    void EvMouseMove(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    const uiframe::TResponseTable* GetResponseTable() const override;
    void CeNever(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }

    // ---- notifications: a snapshot ----
    bool VnRevert(bool) override { return Rebuild(); }
    bool VnSelect(ViewNotificationStruct*) override { return true; }
    bool VnRedraw(ViewNotificationStruct*) override { return true; }
    bool Vn22(ViewNotificationStruct*) override { return true; }
    bool VnObjectAdded(ViewNotificationStruct*) override { return true; }
    bool VnObjectDeleted(ViewNotificationStruct*) override { return true; }
    bool VnObjectModified(ViewNotificationStruct*) override { return true; }
    bool SelectAndCentre(ViewNotificationStruct*) override { return true; }

    // ---- state, for tests ----
    FSkewList* GetCrossings() const { return crossings.get(); }
    FSkewViewLine* GetLine() const { return line.get(); }
    FSkewViewScreenEntity* GetLineEntity() const { return lineEntity; }
    const FPoint& SectionStart() const { return *start; }
    const FPoint& SectionEnd() const { return *end; }

protected:
    void ReportSkewError(int status, int line);
    // Assigns object to the run's database unless it is there already; a failure is reported.
    void AssignToRun(OdObject* object, int line);
    // The view's section drawing goes (unbound first).
    void DropSectionData();

    std::unique_ptr<FSkewList> crossings;
    std::unique_ptr<FPoint> start;
    std::unique_ptr<FPoint> end;
    FSkewViewScreenEntity* lineEntity = nullptr;
    FTGData* runDrawing = nullptr;
    std::unique_ptr<FSkewViewLine> line;
    std::unique_ptr<FTGData> sectionData;
};

// Binds the "Skew Section" template (viewtmpl.h) to FSkewView, so that OpenSkewView makes these
// views. The program calls it at start-up.
void BindSkewViewTemplate();
