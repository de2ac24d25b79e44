// The demonstration run: a straight 1,000-ft roadway with 1,000 automobiles and 100 heavy trucks
// an hour at 55 mph, a perturbable wall 50 ft away past both road ends, a terrain line parallel to
// both at 150 ft (3 ft below the road), and five receivers (four behind the wall at 100 to 400 ft
// from the road's middle, one on the road's side at 100 ft).
#pragma once

#include <string>

class OdBase;

// Creates the run in directory (which must exist and hold no run): the run dictionary under
// dict/ and the database "run", as rkv --calc opens them; without the roadway when withRoadway is
// false (a run that cannot be calculated). 0, or the first failing status.
int WriteDemoRun(const std::string& directory, bool withRoadway = true);

// Parts of the run, stored in base inside the caller's transaction; each answers 0 or the first
// failing status.
// The roadway "Main" along y = 0 from x = 0 to 1,000 ft, cut into subSegments equal pieces (at
// least 1), with its traffic: 1,000 automobiles and 100 heavy trucks an hour at 55 mph.
int StoreDemoRoadway(OdBase* base, int subSegments);
// The wall "Wall": 50 ft from the road's centre line, from x = -100 to 1,100 ft, 10 ft high,
// perturbable 2 steps up and 3 down by 2 ft.
int StoreDemoWall(OdBase* base);
