#pragma once
// The arithmetic of the result tables, free of any window so it can be tested alone: the rounding
// of levels, the ordering of barrier segments by their energy and the indexes into stored
// perturbation results (the levels half), and lengths, areas, berm volumes and costs of barriers
// (the costs half).

// ---- levels ----

// ---- costs ----
