// The vehicle types a run defines, for its input checks (see checkvehicles.h).
#include "checkvehicles.h"

#include "runvalues.h"

#include <calcsnd/emission.h>

void AddRunVehicleTypes(FRunDocument* document, calcsnd::FVehicleTypeMask* mask,
                        const char* source) {
    if (mask == nullptr) return;
    // The same reading the calculation makes, reported under the check's own source.
    calcsnd::AddDefinedVehicleTypes(calcsnd::RunEmissionElements(document, source, __LINE__), mask);
}
