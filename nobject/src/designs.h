// What the barrier-design sources share. Private to nobject.
#pragma once

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

// Source module of the reports of barrier designs.
inline constexpr const char* kDesignSourceModule = "nobject/barrdesn";
// The normal end of a set walk: never reported.
inline constexpr int kDesignEndOfSet = -2005;
// A fetch that answered success without an object.
inline constexpr int kDesignNoObject = -2023;

// Reports status (nobject/barrdesn, line) and answers it.
int ReportDesignError(int status, int line);
