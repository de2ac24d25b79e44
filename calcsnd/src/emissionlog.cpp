// Writing the blocks of the emission diagnostics file.
#include <calcsnd/emissionlog.h>

namespace calcsnd {

namespace {

const char* const kVehicleNames[kVehicleTypeSlots] = {
    "Autos", "MTrucks", "HTrucks", "Buses", "Motorcycles", "User 1", "User 2", "User 3", "User 4"};
const char* const kControlDeviceNames[] = {"None", "Stop", "Signal", "Toll", "Onramp"};

// Wraps the text in quotes and doubles each quote inside it, so a name such as 5" pipe comes out
// as "5"" pipe" and a comma in a name stays within its cell. No separator follows, which is why
// the last cell of a row uses this directly.
void Text(std::ostream& out, const std::string& text) {
  out << '"';
  for (char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

void TextField(std::ostream& out, const std::string& text) {
  Text(out, text);
  out << ',';
}

// Digits and notation come from the formatting state of the stream, which nothing here sets, so
// the caller decides the precision.
template <typename Number>
void NumberField(std::ostream& out, Number value) {
  out << value << ',';
}

// The leading empty cell stands above the captions of ValueRow, so each name lines up with its
// column of values.
void NameRow(std::ostream& out) {
  TextField(out, "");
  for (const char* name : kVehicleNames) TextField(out, name);
  out << '\n';
}

void ValueRow(std::ostream& out, const char* caption, const double* values) {
  TextField(out, caption);
  for (int type = 0; type < kVehicleTypeSlots; ++type) NumberField(out, values[type]);
  out << '\n';
}

using TypeTable = double (*)(const SegmentBandEmission&, int, int, int);

// Writes three rows per vehicle type. The table function is asked for subsource 0 for the tire row
// and subsource 1 for the upper source, which lands in either the engine or the stack row.
void EmissionMatrix(std::ostream& out, const SegmentBandEmission& emission, TypeTable table) {
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    const bool truck = emission.IsTruckType(type);
    TextField(out, kVehicleNames[type]);
    TextField(out, "tire");
    for (int band = 0; band < kBandCount; ++band) NumberField(out, table(emission, type, 0, band));
    out << '\n';
    for (const char* height : {"engine", "stack"}) {
      // Trucks carry the upper source at the stack, the other types at the engine. For a truck,
      // "engine" gives true == false, hence zeros, and "stack" gives true == true, hence values;
      // for a non-truck the two swap.
      const bool carriesUpper = truck == (height[0] == 's');
      TextField(out, "");
      TextField(out, height);
      for (int band = 0; band < kBandCount; ++band) {
        if (carriesUpper) {
          NumberField(out, table(emission, type, 1, band));
        } else {
          // Zeros keep the row as wide as the others.
          NumberField(out, 0);
        }
      }
      out << '\n';
    }
  }
}

void Coordinates(std::ostream& out, const StoredCoordinates& point) {
  NumberField(out, point.x);
  NumberField(out, point.y);
  NumberField(out, point.z);
}

}  // namespace

// An index outside the table gives an empty string instead of a read past the array. The result
// points to static text, so the caller must not free it.
const char* EmissionLogVehicleName(int vehicleType) {
  return vehicleType >= 0 && vehicleType < kVehicleTypeSlots ? kVehicleNames[vehicleType] : "";
}

void WriteSteadyBlock(std::ostream& out, const SteadyBlockHeader& header,
                      const SegmentBandEmission& emission) {
  TextField(out, "Roadway:");
  Coordinates(out, header.start);
  TextField(out, "");
  Coordinates(out, header.end);
  Text(out, header.roadwayName + "::" + header.startPointName);
  out << '\n';
  out << "\"Grade\":," << header.grade << '\n';
  TextField(out, "Traffic Control:");
  // The limit 4 is the last index of kControlDeviceNames and must move with that array. Any other
  // code is written as an empty cell, which keeps the following cells in place.
  const bool knownDevice = header.controlDevice >= 0 && header.controlDevice <= 4;
  TextField(out, knownDevice ? kControlDeviceNames[header.controlDevice] : "");
  NumberField(out, header.speedConstraint);
  out << static_cast<int>(header.vehiclesAffected) << '\n';
  NameRow(out);
  double speeds[kVehicleTypeSlots], volumes[kVehicleTypeSlots];
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    speeds[type] = emission.CruiseSpeed(type);
    volumes[type] = emission.Volume(type);
  }
  ValueRow(out, "speed:", speeds);
  ValueRow(out, "volume:", volumes);
  TextField(out, "override:");
  const SegmentEmissionInput& input = emission.Input();
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    // One mark covers both kinds of override: a type in either mask gets "Y".
    const bool overridden = input.controlMask.Contains(type) || input.upgradeMask.Contains(type);
    TextField(out, overridden ? "Y" : "");
  }
  out << '\n';
  TextField(out, "Receiver adjustment:");
  out << header.receiverAdjustment << '\n';
  TextField(out, "Steady emissions");
  Text(out, header.throttleSet == 1 ? "Throttle Full Open" : "Throttle Normal");
  out << '\n';
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // TypeTable; a capture would not compile.
  EmissionMatrix(out, emission, [](const SegmentBandEmission& e, int type, int subsource, int band) {
    return e.Steady(type, subsource, band);
  });
  out << '\n';
}

void WriteAcceleratingBlock(std::ostream& out, double geometryFactor,
                            const SegmentBandEmission& emission) {
  TextField(out, "Geometry factor");
  out << geometryFactor << '\n';
  // Without overrides the block ends after its geometry factor row, with no blank line behind it.
  if (!emission.HasOverrides()) return;
  Text(out, "Accelerating traffic:");
  out << '\n';
  NameRow(out);
  double control[kVehicleTypeSlots], upgrade[kVehicleTypeSlots];
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    control[type] = emission.ControlAverageSpeed(type);
    upgrade[type] = emission.UpgradeAverageSpeed(type);
  }
  ValueRow(out, "control speeds:", control);
  ValueRow(out, "upgrade speeds:", upgrade);
  Text(out, "Accelerating emissions");
  out << '\n';
  EmissionMatrix(out, emission, [](const SegmentBandEmission& e, int type, int subsource, int band) {
    return e.Accelerating(type, subsource, band);
  });
  out << '\n';
}

void WriteAttenuationMatrix(std::ostream& out, const AttenuationWeights& weights) {
  const char* const heights[kSubsourceHeightCount] = {"tire", "engine", "stack"};
  for (int height = 0; height < kSubsourceHeightCount; ++height) {
    // Only the first row carries the caption; the empty cell in the others keeps the height names
    // in the second column.
    TextField(out, height == 0 ? "Attenuation Matrix" : "");
    TextField(out, heights[height]);
    for (int band = 0; band < kBandCount; ++band) NumberField(out, weights[height][band]);
    out << '\n';
  }
}

}  // namespace calcsnd
