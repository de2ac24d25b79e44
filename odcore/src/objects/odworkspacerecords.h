// The workspace records a parent database keeps (OdPersistentWorkspace), as the workspace
// operations look them up (src/objects/odworkspace_create.cpp).
#pragma once

#include <odtypes/oddate.h>

#include <cstdint>

class OdBase;

// The number of records of parent whose workspaceId equals id into count: 0, or the query's
// error (count 0 then).
int CountWorkspaceRecords(OdBase* parent, const OdDateTime& id, uint32_t& count);
