// The frame of the input dialogs: the two halves and the view joined on one dialog window.
#include <ui/dialogs/inpdlg.h>

#include <odcore/odobject.h>

// Joins a tab half, a grid half and a document view in one dialog window. The shared TDialog base
// is initialized here with the same resource id that both halves receive. Set-up and messages go
// to the grid half first, and view events that are not handled here go on to FGVSView.
FInputDialog::FInputDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module),
      FTabDialog(parent, resId, kTabStripId, module),
      FSpreadDialog(parent, resId, kGridControlId, module),
      FGVSView(document)
{
}

FInputDialog::~FInputDialog() = default;

void FInputDialog::SetupWindow()
{
    FSpreadDialog::SetupWindow();
    SetupTabHalf();
}

bool FInputDialog::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result)
{
    // The tab half sees a message only if the grid half did not handle it.
    return FSpreadDialog::EvMessage(message, wParam, lParam, result) ||
           FTabDialog::EvMessage(message, wParam, lParam, result);
}

FGVSDocument* FInputDialog::GetDocument()
{
    return GetGVSDocument();
}

void FInputDialog::DeleteItem(OdObject* object)
{
    delete object;
}

bool FInputDialog::VnIsWindow(uiframe::TWindow* window)
{
    // Walks up the parents, so the dialog itself and its descendants match; null does not.
    for (uiframe::TWindow* w = window; w != nullptr; w = w->GetParent())
        if (w == this) return true;
    return false;
}

bool FInputDialog::Notify(int event, intptr_t item)
{
    if (event == vnQueryEditing) return VnQueryApply(reinterpret_cast<ObjectEditQueryStruct*>(item));
    if (event == uiframe::vnIsWindow) return VnIsWindow(reinterpret_cast<uiframe::TWindow*>(item));
    return FGVSView::Notify(event, item);
}
