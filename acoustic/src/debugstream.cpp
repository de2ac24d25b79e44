/*
 * Defines the shared debug stream pointer, which starts out null.
 */
#include "acoustic/debugstream.h"

std::ostream* acousticDebugStream = nullptr;
