// The contour importer, the contour-set writer and the zone outline of the trimming (see
// calcsnd/contourdxf.h).
#include <calcsnd/contourdxf.h>

#include <calcsnd/calchelpers.h>
#include <calcsnd/gridfile.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>

#include <tg/tg_dxf.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr const char* kLayerPrefix = "Contour_";
// Must stay equal to the length of kLayerPrefix: it is both the number of characters compared and
// the offset at which the level begins.
constexpr std::size_t kLayerPrefixLength = 8;
constexpr const char* kByLayer = "BYLAYER";
constexpr int16_t kColourByLayer = 256;
// Polyline flags of meshes, vertex flags of mesh and polyface vertices.
constexpr int16_t kPolygonMesh = 16;
constexpr int16_t kPolyfaceMesh = 64;
constexpr int16_t kMeshVertex = 64;
constexpr int16_t kPolyfaceVertex = 128;

// A null name matches nothing, not even another null, so an entity without a layer or linetype
// counts as different.
bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The writer of one contour-set file: every item a line; the first failure is kept.
class SetWriter {
public:
    explicit SetWriter(FILE* file) : file(file) {}
    void Line(const char* text) {
        // Once a write has failed, good stays false and later calls write nothing, so WriteEntity
        // can run on without checking each item.
        if (good) good = std::fputs(text, file) >= 0 && std::fputc('\n', file) != EOF;
    }
    // Group codes are right-aligned in three columns: 0 is written as two blanks and "0", 66 as
    // one blank and "66".
    void Group(int code) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", code);
        Line(text);
    }
    void Group(int code, const char* value) {
        Group(code);
        Line(value != nullptr ? value : "");
    }
    // Coordinates and heights: ten significant digits, so that a state-plane coordinate survives.
    void Coordinate(int code, double value) { Number(code, "%.10g", value); }
    // Levels: the six significant digits of the contour file format.
    void Level(int code, double value) { Number(code, "%g", value); }
    bool Good() const { return good; }

private:
    void Number(int code, const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        Group(code, text);
    }
    FILE* file;
    bool good = true;
};

// Writes polylines, texts and points as pairs of code and value lines; an entity of another type
// is left out without an error. The layer written is the caller's name, which WriteContourSetDXF
// has already matched to the entity's own.
void WriteEntity(SetWriter& out, const TG_ENTITY& entity, const char* layer) {
    switch (entity.type) {
    case TG_POLYLINE: {
        const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity.data);
        out.Group(0, "POLYLINE");
        out.Group(8, layer);
        out.Group(66, "1");
        if (polyline != nullptr && polyline->vertices != nullptr) {
            for (const LL_ITEM* item = polyline->vertices->head; item != nullptr; item = item->next) {
                const auto* vertex = static_cast<const TG_ENTITY*>(item->data);
                const auto* data = vertex != nullptr ? static_cast<const TG_VERTEX_ENT*>(vertex->data) : nullptr;
                if (data == nullptr) continue;
                out.Group(0, "VERTEX");
                out.Group(8, layer);
                out.Coordinate(10, data->point.x);
                out.Coordinate(20, data->point.y);
                out.Level(30, data->point.z);
            }
        }
        out.Group(0, "SEQEND");
        break;
    }
    case TG_TEXT: {
        const auto* text = static_cast<const TG_TEXT_ENT*>(entity.data);
        if (text == nullptr) return;
        out.Group(0, "TEXT");
        out.Group(8, layer);
        out.Coordinate(10, text->insert.x);
        out.Coordinate(20, text->insert.y);
        out.Coordinate(40, text->height);
        out.Group(1, text->text);
        out.Group(72, std::to_string(text->hjust).c_str());
        out.Coordinate(11, text->align.x);
        out.Coordinate(21, text->align.y);
        break;
    }
    case TG_POINT: {
        const auto* point = static_cast<const TG_PNT_ENT*>(entity.data);
        if (point == nullptr) return;
        out.Group(0, "POINT");
        out.Group(8, layer);
        out.Coordinate(10, point->point.x);
        out.Coordinate(20, point->point.y);
        out.Level(30, point->point.z);
        break;
    }
    default:
        break;
    }
}

void ReportNotWritten(FWindow* window) {
    FResourceString text(&FStringTable::Program(), 256);
    AskUser(window, text.Load(kMsgContourSetNotWritten), "Contour Save Error", OdMB_OK | OdMB_ICONERROR);
}

}  // namespace

// ---- FDXFContourImport ------------------------------------------------------------------------

FDXFContourImport::FDXFContourImport(FWindow* window, const char* path, OdBase* database)
    : FDXFInput(window, path, database) {}

void FDXFContourImport::ReadFile() {
    if (IsReady()) tg_dxfi_read_entities_section(Stream(), Area());
}

// Puts an entity on the contour layer with colour and linetype by layer, so its look follows the
// layer. Fields that already fit are not replaced. The rename destroys a level carried in the old
// layer name, so ConvertEntity must have read it before.
void FDXFContourImport::KeepEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return;
    if (!SameText(entity->layer, kContourLayer)) ReplaceEntityText(&entity->layer, kContourLayer);
    if (!SameText(entity->ltype, kByLayer)) ReplaceEntityText(&entity->ltype, kByLayer);
    if (entity->color != kColourByLayer) entity->color = kColourByLayer;
}

// Reads the whole number after the prefix: "Contour_65" gives 65, "Contour_-5 dB" gives -5 and
// "Contour_62.5" gives 62, since reading stops at the first character that is no digit. The bare
// prefix counts as a match with level 0. Matching is case-sensitive, and level is 0 when the
// answer is false.
bool ContourLayerLevel(const char* layer, long& level) {
    level = 0;
    if (layer == nullptr || std::strncmp(layer, kLayerPrefix, kLayerPrefixLength) != 0) return false;
    const char* p = layer + kLayerPrefixLength;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    // The largest value that may still grow is 99999999, so the result ends at no more than
    // 999999999 and fits even a 32-bit long.
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
        // Levels are small; a runaway digit string stops growing instead of overflowing.
        if (value < 100000000L) value = value * 10 + (*p - '0');
    }
    level = negative ? -value : value;
    return true;
}

// Copies the level from the layer name into the z of each vertex that has data, so the height
// survives in the geometry when KeepEntity renames the layer. The answer is false on each path,
// whether or not heights were set, and so tells nothing about success.
bool FDXFContourImport::ConvertEntity(TG_ENTITY* entity) {
    long level = 0;
    if (entity == nullptr || entity->type != TG_POLYLINE || !ContourLayerLevel(entity->layer, level))
        return false;
    const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity->data);
    if (polyline == nullptr || polyline->vertices == nullptr) return false;
    for (LL_ITEM* item = polyline->vertices->head; item != nullptr; item = item->next) {
        auto* vertex = static_cast<TG_ENTITY*>(item->data);
        auto* data = vertex != nullptr ? static_cast<TG_VERTEX_ENT*>(vertex->data) : nullptr;
        if (data != nullptr) data->point.z = static_cast<double>(level);
    }
    return false;
}

// True means the entity is to be dropped. Points and texts pass; a polyline passes only with a
// vertex list and without mesh flags. A list that exists but holds no vertices still passes.
bool FDXFContourImport::DiscardEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return true;
    if (entity->type == TG_POINT || entity->type == TG_TEXT) return false;
    if (entity->type != TG_POLYLINE) return true;
    const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity->data);
    if (polyline == nullptr || polyline->vertices == nullptr) return true;
    if ((polyline->flags & (kPolygonMesh | kPolyfaceMesh)) != 0) return true;
    // The vertices are looked at too, so a mesh is recognised even when the polyline's own flags
    // do not say so.
    for (const LL_ITEM* item = polyline->vertices->head; item != nullptr; item = item->next) {
        const auto* vertex = static_cast<const TG_ENTITY*>(item->data);
        const auto* data = vertex != nullptr ? static_cast<const TG_VERTEX_ENT*>(vertex->data) : nullptr;
        if (data != nullptr && (data->flags & (kMeshVertex | kPolyfaceVertex)) != 0) return true;
    }
    return false;
}

bool FDXFContourImport::AcceptLayer(TG_ENTITY*) { return true; }

// ---- WriteContourSetDXF -----------------------------------------------------------------------

bool WriteContourSetDXF(TG_DATA_AREA* drawing, const char* layer, const char* path, FWindow* window) {
    if (path == nullptr || path[0] == '\0') {
        ReportNotWritten(window);
        return false;
    }
    // Written beside the target under a private temporary name and renamed into place when whole.
    std::string temporary = std::string(path) + ".XXXXXX";
    // mkstemp creates the file and fills in the six X's inside the string, so temporary holds the
    // real name from here on. As the file lies in the target's directory, the later rename does
    // not have to cross file systems.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        ReportNotWritten(window);
        return false;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // still has to be closed by hand.
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(temporary.c_str());
        ReportNotWritten(window);
        return false;
    }
    SetWriter out(file);
    if (drawing != nullptr && drawing->entities != nullptr) {
        out.Group(0, "SECTION");
        out.Group(2, "ENTITIES");
        for (const LL_ITEM* item = drawing->entities->head; item != nullptr; item = item->next) {
            const auto* entity = static_cast<const TG_ENTITY*>(item->data);
            if (entity != nullptr && layer != nullptr && SameText(entity->layer, layer))
                WriteEntity(out, *entity, layer);
        }
        out.Group(0, "ENDSEC");
        out.Group(0, "EOF");
    }
    // The order matters: fflush hands the stdio buffer to the kernel, fsync pushes it to the disk,
    // and only then may the rename make it visible. Otherwise a crash could leave the target's
    // name on incomplete data.
    bool good = out.Good() && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose stands on the left so that it runs even after an earlier failure; swapped, the short
    // circuit would leak the stream.
    good = std::fclose(file) == 0 && good;
    // rename replaces an existing target in one step, so the old contour set stays whole until the
    // new one is complete.
    good = good && std::rename(temporary.c_str(), path) == 0;
    if (!good) {
        ::unlink(temporary.c_str());
        ReportNotWritten(window);
    }
    return good;
}

// ---- FPolyWrapZone ----------------------------------------------------------------------------

FPolyWrapZone::FPolyWrapZone(std::vector<const PolyWrapLL*> polygons) : polygons(std::move(polygons)) {}

bool FPolyWrapZone::IsEmpty() const {
    for (const PolyWrapLL* polygon : polygons)
        if (polygon != nullptr && !polygon->IsEmpty()) return false;
    return true;
}

// The zone is the union of its polygons: one that contains the point is enough. Null entries are
// skipped.
bool FPolyWrapZone::Inside(const TG_PNT_2D& point) const {
    for (const PolyWrapLL* polygon : polygons)
        if (polygon != nullptr && polygon->Contains(point)) return true;
    return false;
}

bool FPolyWrapZone::Crosses(const TG_PNT_2D& a, const TG_PNT_2D& b) const {
    for (const PolyWrapLL* polygon : polygons)
        if (polygon != nullptr && polygon->Crosses(a, b)) return true;
    return false;
}

// ---- Save and Load Contour Set ----------------------------------------------------------------

namespace {

constexpr int kMsgNoContourToSave = 26070;
constexpr int kMsgCannotChangeExtension = 26071;
constexpr int kMsgUnsavedContourPresent = 26068;

std::string ProgramText(int id) {
    FResourceString text(&FStringTable::Program(), 256);
    return text.Load(id);
}

// The extension of path without its dot, lower case ("" without one).
std::string ExtensionOf(const std::string& path) {
    // "run.v2.SLC" ends as "slc". A file named just ".slc" has no extension by the rules of
    // std::filesystem and gives "".
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string RunDirectory(FContourPlanView& view) {
    FRunDocument* document = view.GetRunDocument();
    return document != nullptr ? document->GetDocPath() : std::string();
}

// A save dialog shown until the chosen name has the request's default extension (26071 under
// caption after each other one) or the user cancels; true with the path.
bool AskSavePathKeepingExtension(FContourPlanView& view, const FFileDialogRequest& request,
                                 const char* caption, std::string& path) {
    for (;;) {
        if (!CurrentFileDialogUi().AskSavePath(view.Window(), request, path)) return false;
        // The chosen extension is lower-cased but the request's is not, so defaultExtension has to
        // be lower case and without a dot; otherwise only cancelling ends the loop.
        if (ExtensionOf(path) == request.defaultExtension) return true;
        AskUser(view.Window(), ProgramText(kMsgCannotChangeExtension), caption,
                OdMB_OK | OdMB_ICONERROR);
    }
}

// An open dialog (no initial directory: the process's current one) for a file to delete; true
// with the chosen path.
bool AskFileToDelete(FContourPlanView& view, const char* title, const char* extension, const char* filter,
                     std::string& path) {
    return CurrentFileDialogUi().AskOpenPath(view.Window(), FFileDialogRequest{title, "", extension, filter},
                                             path) &&
           !path.empty();
}

// Deletes path under the wait cursor. A failure is not reported: nothing depends on the file.
void DeleteFileWaiting(FContourPlanView& view, const std::string& path) {
    LocalWaitCursor wait(view.Window());
    ::unlink(path.c_str());
}

}  // namespace

const char* ContourSetExtension(int kind) {
    switch (kind) {
    case 0: return "slc";
    case 1: return "nrc";
    case 2: return "ldc";
    default: return nullptr;
    }
}

// Must know the same kinds as ContourSetExtension, since SaveContourSet tests only the extension
// for null before it uses both.
const char* ContourSetFilter(int kind) {
    switch (kind) {
    case 0: return "Sound Level (*.slc)|*.slc|";
    case 1: return "Noise Reduction (*.nrc)|*.nrc|";
    case 2: return "Level Difference (*.ldc)|*.ldc|";
    default: return nullptr;
    }
}

// True only once the file is in place. Cancelling or a failed write returns before ClearContours,
// so the tracker keeps its contours and the user can try again.
bool SaveContourSet(FContourPlanView& view) {
    FContourTracker* tracker = view.Tracker();
    if (tracker == nullptr) return false;
    const char* extension = ContourSetExtension(tracker->GetKind());
    if (!tracker->HasContours() || extension == nullptr) {
        AskUser(view.Window(), ProgramText(kMsgNoContourToSave), "Contour Error", OdMB_OK | OdMB_ICONERROR);
        return false;
    }
    const FFileDialogRequest request{"Save Contour Set", RunDirectory(view), extension,
                                     ContourSetFilter(tracker->GetKind())};
    std::string path;
    if (!AskSavePathKeepingExtension(view, request, "Contour Save Error", path)) return false;
    LocalWaitCursor wait(view.Window());
    FGaugeDialog gauge(view.Window(), 0, 100, "Saving Contour");
    gauge.Create();
    if (!WriteContourSetDXF(view.DocumentDrawing(), kContourLayer, path.c_str(), view.Window())) return false;
    tracker->ClearContours();
    return true;
}

// Nothing changes until the question is answered and a file is chosen. From then on the old
// contours are removed before the new file is read, so a failed import does not bring them back.
bool LoadContourSet(FContourPlanView& view) {
    FContourTracker* tracker = view.Tracker();
    if (tracker == nullptr) return false;
    if (tracker->HasContours() &&
        AskUser(view.Window(), ProgramText(kMsgUnsavedContourPresent), "Load Contour",
                OdMB_YESNO | OdMB_ICONQUESTION) != kAnswerYes)
        return false;
    const FFileDialogRequest request{"Load Contour", RunDirectory(view), "slc",
                                     "Sound Level (*.slc)|*.slc|Noise Reduction (*.nrc)|*.nrc|"
                                     "Level Difference (*.ldc)|*.ldc|"};
    std::string path;
    if (!CurrentFileDialogUi().AskOpenPath(view.Window(), request, path)) return false;

    tracker->ClearContours();
    const bool removed = RemoveLayerEntities(view.DocumentDrawing(), kContourLayer);
    FRunDocument* document = view.GetRunDocument();
    int result = 0;
    {
        // The importer lives in its own block: its entities must be moved into the drawing while
        // it exists, and it and the gauge are gone before the view is rebuilt.
        FDXFContourImport importer(view.Window(), path.c_str(), document != nullptr ? document->GetBase() : nullptr);
        FGaugeDialog gauge(view.Window(), 0, 100, "Loading Contour");
        gauge.Create();
        result = ProcessDXF(importer, &gauge, false);
        if (result == 1) MoveImportedEntities(importer, view.DocumentDrawing());
    }
    // The view is also rebuilt after a failed import if old entities were removed, since it would
    // otherwise still show them.
    if (removed || result == 1) {
        view.Filter().SetShowContourDXF(true);
        view.ShowFilter();
        view.BuildLayerTable();
        view.Invalidate();
    }
    return result == 1;
}

// ---- The tracker's file commands ----------------------------------------------------------------

void FContourTracker::LoadContourSet() {
    // The leading :: picks the free function; without it the name would resolve to this member,
    // which takes no argument.
    if (view != nullptr) ::LoadContourSet(*view);
}

void FContourTracker::SaveContourSet() {
    if (view != nullptr) ::SaveContourSet(*view);
}

void FContourTracker::DeleteContourSet() {
    std::string path;
    if (view != nullptr && AskFileToDelete(*view, "Delete Contour Set", "slc", kAnyContourSetFilter, path))
        DeleteFileWaiting(*view, path);
}

void FContourTracker::DeleteGridFile() {
    std::string path;
    if (view == nullptr || !AskFileToDelete(*view, "Delete Grid File", kGridFileExtension, kGridFileFilter, path))
        return;
    // Compared before the file goes: afterwards neither name leads anywhere.
    std::error_code error;
    // equivalent compares the files behind the names, so a relative path or a symbolic link to the
    // grid is recognised too. With the error argument a failed lookup gives false instead of an
    // exception.
    const bool attached = !gridPath.empty() && std::filesystem::equivalent(path, gridPath, error);
    DeleteFileWaiting(*view, path);
    // The tracker must not go on naming a file that is gone: Save Grid File and the recalculation
    // would work on nothing. (Another hard link to the grid keeps it attached.)
    if (attached && !std::filesystem::exists(gridPath, error)) DetachGrid();
}

// The file is read in full before any member changes, so cancelling or an unreadable file leaves
// the attached grid, its kind and its zone as they were.
void FContourTracker::LoadGridFile() {
    if (view == nullptr) return;
    FWindow* window = view->Window();
    if (gridFlag && AskUser(window, kUnsavedGridAttached, "Contour Error",
                            OdMB_YESNO | OdMB_DEFBUTTON2 | OdMB_ICONQUESTION) != kAnswerYes)
        return;
    std::string path;
    if (!CurrentFileDialogUi().AskOpenPath(
            window, FFileDialogRequest{"Load Grid File", RunDirectory(*view), kGridFileExtension, kGridFileFilter},
            path))
        return;
    int32_t fileKind = GRID_KIND_NONE;
    std::vector<float> xs;
    std::vector<float> ys;
    {
        LocalWaitCursor wait(window);
        RKVGridReader reader(path);
        if (reader.Read() != GRID_OK) {
            // A damaged file or one that is no grid: attaching it would only fail later.
            AskUser(window, "The file is not a readable grid file", "Contour Error", OdMB_OK | OdMB_ICONERROR);
            return;
        }
        fileKind = reader.Kind();
        // SetZonePolygons takes its count as int16_t, in which 40000 corners would arrive as
        // -25536. A larger zone is therefore dropped whole, which leaves empty vectors and a count
        // of 0.
        if (reader.ZoneX() != nullptr && reader.ZoneY() != nullptr &&
            reader.ZoneCount() <= std::numeric_limits<int16_t>::max()) {
            xs.assign(reader.ZoneX(), reader.ZoneX() + reader.ZoneCount());
            ys.assign(reader.ZoneY(), reader.ZoneY() + reader.ZoneCount());
        }
    }
    kind = fileKind;
    SetZonePolygons(static_cast<int16_t>(xs.size()), xs.data(), ys.data());
    AttachGrid(path);
    // The grid now comes from a file the user chose, so the next load need not ask about losing
    // it.
    gridFlag = false;
}

// Saving moves the attached file to its new name rather than copying it. The old path is gone
// afterwards, which is why the new one has to be attached.
void FContourTracker::SaveGridFile() {
    if (view == nullptr) return;
    FWindow* window = view->Window();
    if (gridPath.empty() || kind == kContourNone) {
        AskUser(window, ProgramText(kMsgNoContourToSave), "Contour Error", OdMB_OK | OdMB_ICONERROR);
        return;
    }
    std::string path;
    if (!AskSavePathKeepingExtension(
            *view, FFileDialogRequest{"Save Grid File", RunDirectory(*view), kGridFileExtension, kGridFileFilter},
            "Grid Save Error", path))
        return;
    // Never replaces a file at the target: the overwrite prompt of the dialog only warns.
    if (::renameat2(AT_FDCWD, gridPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // Reached when the target exists, and also when it lies on another file system, which a
        // rename cannot cross. The grid then stays attached under its old path and gridFlag keeps
        // its value.
        AskUser(window, kGridNotSaved, "Contour Error", OdMB_OK | OdMB_ICONERROR);
        return;
    }
    AttachGrid(path);
    gridFlag = false;
}
