/*
 * Defines the one PathLevelState object that the program shares.
 */
#include "acoustic/pathlevelstate.h"

PathLevelState pathLevelState;
