// The blocks of the emission diagnostics file "emit.csv": per sub-segment and receiver a steady
// block, an accelerating block and the path's attenuation matrix, as comma-separated text.
//
// Text fields stand in double quotes (a quote inside a text is doubled); every field is followed
// by a comma except the last field of the lines said to end with it; numbers use the stream's
// default formatting (six significant digits); lines end with LF.
//
// Steady block:
//   "Roadway:",x0,y0,z0,"",x1,y1,z1,"<roadway>::<start point>"
//   "Grade":,<grade>
//   "Traffic Control:","<None|Stop|Signal|Toll|Onramp>",<speed constraint>,<affected %>
//   "","Autos","MTrucks","HTrucks","Buses","Motorcycles","User 1","User 2","User 3","User 4",
//   "speed:",<9 cruise speeds>,
//   "volume:",<9 volumes>,
//   "override:",<9 x "Y" when in the override's control or upgrade mask, else "">,
//   "Receiver adjustment:",<factor>
//   "Steady emissions","Throttle Normal"|"Throttle Full Open"
//   <emission matrix>
//   <empty line>
// Emission matrix, three lines per type 0 to 8:
//   "<name>","tire",<24 energies>,
//   "","engine",<24 upper energies, or 24 x 0 for a heavy-truck type>,
//   "","stack",<24 x 0, or the 24 upper energies for a heavy-truck type>,
// Accelerating block:
//   "Geometry factor",<factor>          (the block ends here without overrides)
//   "Accelerating traffic:"
//   "",<9 names>,
//   "control speeds:",<9 speeds>,
//   "upgrade speeds:",<9 speeds>,
//   "Accelerating emissions"
//   <emission matrix>
//   <empty line>
// Attenuation matrix (no empty line after it):
//   "Attenuation Matrix","tire",<24 weights>,
//   "","engine",<24 weights>,
//   "","stack",<24 weights>,
#pragma once

#include <calcsnd/bandemission.h>

#include <ostream>
#include <string>

namespace calcsnd {

// What the steady block tells of the sub-segment besides its emission.
struct SteadyBlockHeader {
  StoredCoordinates start;
  StoredCoordinates end;
  std::string roadwayName;
  std::string startPointName;
  float grade;
  int32_t controlDevice;  // 0 none, 1 stop, 2 signal, 3 toll, 4 on-ramp
  float speedConstraint;
  int16_t vehiclesAffected;
  double receiverAdjustment;
  int throttleSet;
};

// The name of vehicle type 0 to 8 in the file; empty for any other number.
const char* EmissionLogVehicleName(int vehicleType);

void WriteSteadyBlock(std::ostream& out, const SteadyBlockHeader& header,
                      const SegmentBandEmission& emission);
void WriteAcceleratingBlock(std::ostream& out, double geometryFactor,
                            const SegmentBandEmission& emission);
void WriteAttenuationMatrix(std::ostream& out, const AttenuationWeights& weights);

}  // namespace calcsnd
