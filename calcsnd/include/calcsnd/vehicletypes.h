// Vehicle type numbers and FVehicleTypeMask, the one-word set of them that the emission and
// speed calculations share. Type numbers: 0 autos, 1 medium trucks, 2 heavy trucks, 3 buses,
// 4 motorcycles, 5 to 8 the run's user-defined vehicles 1 to 4, 9 none.
#pragma once

#include <cstdint>

namespace calcsnd {

enum VehicleType : int32_t {
  kAutos = 0,
  kMediumTrucks = 1,
  kHeavyTrucks = 2,
  kBuses = 3,
  kMotorcycles = 4,
  kFirstUserVehicle = 5,
  kLastUserVehicle = 8,
  kNoVehicle = 9,
};

// Number of vehicle type slots the calculation keeps per sub-segment (types 0 to 8).
constexpr int kVehicleTypeSlots = 9;

// True for 0 to 4.
bool IsStandardVehicleType(int32_t vehicleType);
// True for 5 to 8.
bool IsUserDefinedVehicleType(int32_t vehicleType);

// A set of vehicle type numbers in one 32-bit word: number n is in the set when bit
// 1 << (n mod 32) is set. The number 9 (none) never belongs: adding or removing it changes
// nothing and asking for it gives false. Overloads for stored flow records are added where the
// records live; they reduce to the number forms here (a null record changes nothing, contains
// nothing).
class FVehicleTypeMask {
 public:
  FVehicleTypeMask() = default;
  explicit FVehicleTypeMask(uint32_t bits) : bits_(bits) {}
  // Takes a stored mask word; returns a copy of the mask.
  FVehicleTypeMask operator=(uint32_t bits) {
    bits_ = bits;
    return *this;
  }

  void Clear() { bits_ = 0; }
  // Sets the mask to the 16 low bits.
  void SetAll() { bits_ = 0xFFFFu; }
  void Add(int32_t vehicleType);
  void Remove(int32_t vehicleType);
  bool Contains(int32_t vehicleType) const;

  // The mask of the inverted bits.
  FVehicleTypeMask Complement() const { return FVehicleTypeMask(~bits_); }
  // this &= other; returns a copy of this.
  FVehicleTypeMask Intersect(FVehicleTypeMask other) {
    bits_ &= other.bits_;
    return *this;
  }
  // this |= other; returns a copy of this.
  FVehicleTypeMask Unite(FVehicleTypeMask other) {
    bits_ |= other.bits_;
    return *this;
  }
  // True when the two masks share a bit.
  bool Intersects(FVehicleTypeMask other) const { return (bits_ & other.bits_) != 0; }
  uint32_t Bits() const { return bits_; }

 private:
  uint32_t bits_ = 0;
};

}  // namespace calcsnd
