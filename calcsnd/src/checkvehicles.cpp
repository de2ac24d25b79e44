// The vehicle types a run defines, for its input checks (see checkvehicles.h).
#include "checkvehicles.h"

#include <appsvc/dberror.h>
#include <appsvc/rundocument.h>

#include <nobject/dictclasses.h>

#include <odbasics/oderror.h>

void AddRunVehicleTypes(FRunDocument* document, calcsnd::FVehicleTypeMask* mask,
                        const char* source) {
    if (mask == nullptr) return;
    for (int32_t type = calcsnd::kAutos; type <= calcsnd::kMotorcycles; ++type) mask->Add(type);
    FEmission* emission = document != nullptr ? document->GetRunEmission() : nullptr;
    if (emission == nullptr) return;
    FEmissionElementStructOnDemandLSet& elements = emission->theElements;
    int r = elements.Seek(0, OdSTART);
    for (; r == 0; r = elements.Seek(1, OdCURRENT)) {
        FEmissionElementStruct* element = nullptr;
        r = elements.Get(element, 0, OdCURRENT);
        if (r != 0 || element == nullptr) break;
        if (calcsnd::IsStandardVehicleType(element->theValues.theBaseType))
            mask->Add(element->theVehicleNumber);
        elements.Unget(element);
    }
    if (r != 0 && r != OdERR_END_OF_SET) ReportDbError(nullptr, r, source, __LINE__);
    emission->Forget();
}
