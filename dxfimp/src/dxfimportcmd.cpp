// The Import DXF File command (see dxfimp/dxfimportcmd.h).
#include <dxfimp/dxfimportcmd.h>

namespace {
class FConsoleDXFFileUi : public FDXFFileUi {
public:
    bool AskDXFFile(FWindow*, std::string*, bool*) override { return false; }
};
FConsoleDXFFileUi consoleFileUi;
FDXFFileUi* installedFileUi = nullptr;
}  // namespace

FDXFFileUi& CurrentDXFFileUi() { return installedFileUi != nullptr ? *installedFileUi : consoleFileUi; }
// The returned pointer is never null: with nothing installed it is the console UI, so a caller can
// pass it back later to restore the earlier state. Passing null selects the console UI again.
FDXFFileUi* SetDXFFileUi(FDXFFileUi* ui) {
    FDXFFileUi* previous = &CurrentDXFFileUi();
    installedFileUi = ui;
    return previous;
}
bool ImportDXFFile(FInputObjectView*, bool*, FTGData*) { return false; }
int RemoveDXFObjectEntities(OdBase*, FTGData*, FGaugeDialog*) { return 0; }
void InstallDXFImports() {}
