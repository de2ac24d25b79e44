#pragma once
// The vehicle types a run defines, as its input checks read them: the standard types 0-4 and the
// number of every user-defined vehicle of the run's emission object that is based on a standard
// type; the calculation's own reading, reported under the check's source. Private to the input
// checks.
#include <calcsnd/vehicletypes.h>

class FRunDocument;

// Adds the run's defined vehicle types to *mask. Without document or emission object only 0-4. A
// failure while walking the emission elements is reported through ReportDbError with source and
// ends the walk; the mask keeps what was added. The emission object is given back.
void AddRunVehicleTypes(FRunDocument* document, calcsnd::FVehicleTypeMask* mask,
                        const char* source);
