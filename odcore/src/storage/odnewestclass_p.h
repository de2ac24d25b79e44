// The newest persistent class of a class number, as the object manager makes loaded objects
// with it: each thread keeps its last answer while the layout mark stands (odmgrobjects.cpp,
// NewestPersClass). Switched off, every load searches the dictionary (tests compare the two).
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

// Kept answers on (the default) or off, for every thread.
ODCORE_EXPORT void OdSetNewestClassMemo(bool on);
// The loads of the calling thread whose class the kept answer gave so far.
ODCORE_EXPORT uint64_t OdNewestClassMemoAnswers();
