// The demonstration run: a straight 1,000-ft roadway with 1,000 automobiles and 100 heavy trucks
// an hour at 55 mph, a perturbable wall 50 ft away past both road ends, a terrain line parallel to
// both at 150 ft (3 ft below the road), and five receivers (four behind the wall at 100 to 400 ft
// from the road's middle, one on the road's side at 100 ft).
#pragma once

#include <string>

// Creates the run in directory (which must exist and hold no run): the run dictionary under
// dict/ and the database "run", as rkv --calc opens them. 0, or the first failing status.
int WriteDemoRun(const std::string& directory);
