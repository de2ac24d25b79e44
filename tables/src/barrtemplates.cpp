// The templates, openers, menu commands and print entries of the barrier result tables (see
// tabletemplates.h).
#include <tables/tabletemplates.h>

#include <tables/bardtbl.h>
#include <tables/barsegd.h>
#include <tables/bdestbl.h>

#include <ui/barrtables.h>
#include <ui/commands.h>
#include <ui/tableprinters.h>

#include <nobject/dictclasses.h>

namespace {

// Ties a template to a view class. The view is created with a null parent, and its design cannot
// be a parameter of this factory, which is why the functions below pass it through a static
// member.
template <class View>
void Bind(int row) {
    BindViewTemplate<FTableView, View>(TableTemplate(row), [](FGVSDocument& run) { return new View(run, nullptr); });
}

// A new view of template row on document showing design, handed over through pending (the table
// class's PendingDesign), which is empty again afterwards whatever happened.
bool OpenShowing(uiframe::TDocument* document, int row, OdObject*& pending, OdObject* design) {
    // Checked before pending is touched, so a call without a document leaves no trace.
    if (document == nullptr) return false;
    // The view's constructor reads pending, so it has to be set before the view is made. Clearing
    // it afterwards keeps a later opening by another route from picking up this design.
    pending = design;
    const bool made = FindOrCreateView(document, TableTemplate(row), nullptr) != nullptr;
    pending = nullptr;
    return made;
}
// The same handover as in OpenShowing, but for printing: the design has to stay in pending while
// OpenAndPrintTable runs.
bool PrintShowing(uiframe::TDocument* document, int row, OdObject*& pending, OdObject* design) {
    if (document == nullptr) return false;
    pending = design;
    const bool printed = OpenAndPrintTable(document, TableTemplate(row));
    pending = nullptr;
    return printed;
}

}  // namespace

// The design may be null, as the print entries below show. The row number must be the one bound to
// this class in RegisterBarrierResultTables: 1 here, 2 for segments and 10 for the design table.
bool PrintBarrierDetailsTable(uiframe::TDocument* document, OdObject* design) {
    return PrintShowing(document, 1, FBarrierDetailsTable::PendingDesign, design);
}
bool PrintBarrierSegmentDetailsTable(uiframe::TDocument* document, OdObject* design) {
    return PrintShowing(document, 2, FBarrierSegmentDetailsTable::PendingDesign, design);
}
bool PrintBarrierDesignTable(uiframe::TDocument* document, OdObject* design) {
    return PrintShowing(document, 10, FBarrierDesignTable::PendingDesign, design);
}

// Connects the three tables to four routes: view templates, openers by kind, menu commands and
// print entries.
void RegisterBarrierResultTables() {
    Bind<FBarrierDetailsTable>(1);
    Bind<FBarrierSegmentDetailsTable>(2);
    FBarrierDesignTable::RegisterDialog();
    Bind<FBarrierDesignTable>(10);

    // The openers carry a particular design into the view; the row and the PendingDesign must
    // belong to the same class, or the new view would not see the design.
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::BarrierDetails, [](FGVSDocument* run, FBarrierDesign* d) {
        return OpenShowing(run, 1, FBarrierDetailsTable::PendingDesign, d);
    });
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::BarrierSegmentDetails,
                                [](FGVSDocument* run, FBarrierDesign* d) {
                                    return OpenShowing(run, 2, FBarrierSegmentDetailsTable::PendingDesign, d);
                                });
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::BarrierDesign, [](FGVSDocument* run, FBarrierDesign* d) {
        return OpenShowing(run, 10, FBarrierDesignTable::PendingDesign, d);
    });

    rkvcmd::FCommandTable& commands = rkvcmd::FCommandTable::Program();
    // The menu commands pass a null design. For the segment table this means the barriers of the
    // whole run instead of those of one design.
    commands.Register(rkvcmd::CM_BARRIERDESCRIPTIONS,
                      rkvcmd::FCommandOpener{[](FGVSDocument* run) { OpenBarrierDetailsTable(run, nullptr); }, nullptr});
    commands.Register(
        rkvcmd::CM_BARRIERSEGMENTDESCRIPTIONS,
        rkvcmd::FCommandOpener{[](FGVSDocument* run) { OpenBarrierSegmentDetailsTable(run, nullptr); }, nullptr});

    commands.Register(rkvcmd::CM_BARRIERDESIGNTABLE,
                      rkvcmd::FCommandOpener{[](FGVSDocument* run) { OpenBarrierDesignTable(run, nullptr); }, nullptr});

    // The print entries also use a null design, so a printout started this way is not bound to a
    // particular design.
    RegisterTablePrinter("Barrier Design (Results)",
                         [](FGVSDocument* run) { return PrintBarrierDesignTable(run, nullptr); });
    RegisterTablePrinter("Barrier Descriptions (Input)",
                         [](FGVSDocument* run) { return PrintBarrierDetailsTable(run, nullptr); });
    RegisterTablePrinter("Barrier Segment Descriptions (Input)",
                         [](FGVSDocument* run) { return PrintBarrierSegmentDetailsTable(run, nullptr); });
}
