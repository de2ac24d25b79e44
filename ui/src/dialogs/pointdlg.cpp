// The templates of the point-list input dialogs: the main layout every one of them shares and the
// common part of their pages.
#include <ui/dialogs/pointdlg.h>

#include "../dialogunits.h"

using ui_dialog::Control;
using uiframe::TControlKind;

void RegisterPointListTemplate(int resId, const char* caption)
{
    // Page frame across the top, the point grid below it, the tab strip along the bottom, the
    // separator to their right and the buttons Close, Apply, New and Delete down the right edge.
    ui_dialog::RegisterOnce(resId, {caption,
                                    ui_dialog::DluX(430),
                                    ui_dialog::DluY(236),
                                    {Control(kPageFrameId, TControlKind::Static, "", 5, 5, 364, 42),
                                     Control(kGridControlId, TControlKind::Custom, "", 5, 50, 364, 160),
                                     Control(kTabStripId, TControlKind::Custom, "", 5, 214, 364, 16),
                                     Control(kSeparatorId, TControlKind::Static, "", 373, 5, 3, 225),
                                     Control(CM_INPUT_CLOSE, TControlKind::DefButton, "Close", 380, 5, 45, 16),
                                     Control(CM_INPUT_APPLY, TControlKind::Button, "Apply", 380, 25, 45, 16),
                                     Control(CM_INPUT_NEW, TControlKind::Button, "New", 380, 45, 45, 16),
                                     Control(CM_INPUT_DELETE, TControlKind::Button, "Delete", 380, 65, 45, 16)}});
}

uiframe::TDialogTemplate PointListPageTemplate()
{
    return {"",
            ui_dialog::DluX(364),
            ui_dialog::DluY(42),
            {Control(-1, TControlKind::Static, "Name:", 4, 6, 24, 10),
             Control(kNameComboId, TControlKind::ComboBox, "", 30, 4, 100, 14)}};
}

void AddNotesControls(uiframe::TDialogTemplate& page, int notesId)
{
    page.controls.push_back(Control(-1, TControlKind::Static, "Notes:", 140, 6, 26, 10));
    page.controls.push_back(Control(notesId, TControlKind::MultiLineEdit, "", 168, 3, 190, 36));
}
