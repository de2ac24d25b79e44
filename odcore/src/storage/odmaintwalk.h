// The walk of the all-objects extent that the maintenance runs make before and after a rewrite
// (the identities a run must carry over, the check of what it carried) and that a dictionary's
// full open loads (OdLocalBucket::LoadExtentEntries): every entry read in runs of forward steps
// where the extent's index service steps runs, seek by seek otherwise.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class OdBucket;

// Every entry of the extent in the walk's order (identity order), each as the bucket's
// SeekRead(cursor, 1, 1, ...) of an extent cursor delivers it: the identity with database 0 and
// the class identity stored beside it. True when the walk reached the extent's end; false when a
// step failed before it (entries then holds what was read up to there) or the bucket could not
// make a cursor.
ODCORE_EXPORT bool OdMaintReadExtent(OdBucket* extentBucket, std::vector<OdRef>& entries);

// The record position of every identity among the entries (the first entry of an identity, as a
// look-up finds it), keyed by OdIdentityKey.
void OdMaintExtentBlocks(const std::vector<OdRef>& entries,
                         std::unordered_map<uint64_t, uint32_t>& blocks);
