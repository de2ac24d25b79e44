// The background importer (see dxfimp/dxfwallpaper.h).
#include <dxfimp/dxfwallpaper.h>

FDXFWallpaperImport::FDXFWallpaperImport(FWindow* window, const char* path, OdBase* database)
    : FDXFInput(window, path, database) {}

void FDXFWallpaperImport::KeepEntity(TG_ENTITY*) {}
// ConvertEntity and DiscardEntity give the same answer for every entity, and KeepEntity and Finish
// are empty, so nothing is stored from here.
bool FDXFWallpaperImport::ConvertEntity(TG_ENTITY*) { return false; }
bool FDXFWallpaperImport::DiscardEntity(TG_ENTITY*) { return true; }
void FDXFWallpaperImport::Finish(FTGData*, int) {}
