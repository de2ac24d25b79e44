// A flow record with an hourly volume and speed, for the emission tests.
#pragma once

#include <calcsnd/emission.h>

namespace calcsnd {

inline FlowRecordValues Flow(int32_t type, int32_t hourlyVolume, float hourlySpeed) {
  FlowRecordValues record = {};
  record.vehicleType = type;
  record.hourlyVolume = hourlyVolume;
  record.hourlySpeed = hourlySpeed;
  return record;
}

}  // namespace calcsnd
