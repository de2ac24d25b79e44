#pragma once
// Re-registration of imported DXF data: when the DXF drawing is registered anew in the plan view,
// the run's DXF polylines (TransformDXFObjects) and the background entities on "DXF W" of the run
// document's drawing data (TransformDXFBackground) move by the run's DXF registration matrix (row
// vector times matrix). Arc, text and insert angles turn by the registration's rotation; radii,
// text heights and insert scales grow by its scale. The matrix applies to the current coordinates,
// so registering twice moves twice. InstallDXFRegistration puts both into ui's import table.
#include <tg/tg_types.h>

#include <cstddef>

class FInputObjectView;
class FTGData;
struct LL_LIST;

// The layer of the background drawing.
inline constexpr const char* kDXFBackgroundLayer = "DXF W";
inline constexpr const char* kDXFRegistrationSource = "dxfimp/dxfreg";

// angle + add (degrees) brought into 0..360: 360 is taken off while the sum is above 360 and
// added while it is below 0 (360 itself stays 360).
double AddAngle(double angle, double add);

// Moves every point of every DXF polyline of the view's run by the registration matrix (each
// point stored, depth 3) and rebuilds the polyline's screen entities in the view's drawing data;
// then the other views redraw (26). Nothing without DXF polylines. A database failure is reported:
// a polyline's ends the pass, a point's ends that polyline's points (its entities are still
// rebuilt); what was stored stays in the run's editing transaction.
void TransformDXFObjects(FInputObjectView* view);

// Moves the background entities (layer exactly "DXF W") of data by the registration of the view's
// run; then the other views redraw (26). Nothing without an entity list.
void TransformDXFBackground(FInputObjectView* view, FTGData* data);

// The entity walk of TransformDXFBackground over a kernel entity list: points by matrix, angles by
// rotation (degrees), sizes by scale. Points, lines, 3-D lines, circles, arcs, texts, polylines
// (every vertex), inserts, and the four corners of traces, solids and 3-D faces; other kinds stay.
// → the number of entities changed.
std::size_t TransformBackgroundEntities(LL_LIST* entities, const TG_MATRIX_3D& matrix, double rotation,
                                        double scale);

// Fills ui's import table entries of the two transforms.
void InstallDXFRegistration();
