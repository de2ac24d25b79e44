// Vehicle type numbers and the vehicle type mask.
#include <calcsnd/vehicletypes.h>

namespace calcsnd {

namespace {

// The number is cut to its low five bits, which keeps the shift defined for a 32-bit value: type 6
// gives 0x40, and 38 would give the same bit. Add, Remove and Contains turn kNoVehicle away first,
// so it takes up no bit.
uint32_t BitOf(int32_t vehicleType) {
  return 1u << (static_cast<uint32_t>(vehicleType) & 31u);
}

}  // namespace

bool IsStandardVehicleType(int32_t vehicleType) {
  return vehicleType >= kAutos && vehicleType <= kMotorcycles;
}

bool IsUserDefinedVehicleType(int32_t vehicleType) {
  return vehicleType >= kFirstUserVehicle && vehicleType <= kLastUserVehicle;
}

void FVehicleTypeMask::Add(int32_t vehicleType) {
  if (vehicleType != kNoVehicle) bits_ |= BitOf(vehicleType);
}

void FVehicleTypeMask::Remove(int32_t vehicleType) {
  if (vehicleType != kNoVehicle) bits_ &= ~BitOf(vehicleType);
}

bool FVehicleTypeMask::Contains(int32_t vehicleType) const {
  return vehicleType != kNoVehicle && (bits_ & BitOf(vehicleType)) != 0;
}

}  // namespace calcsnd
