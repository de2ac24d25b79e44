// What the searches (odbucketsearch.cpp) and the filtered walk (odbucketfilterstep.cpp) share
// about the trees of a filter's plan: an object that lies in the bounds of several trees is a
// match of the tree that comes first in the plan, so a walk visits it once and a search places
// the cursor where the walk visits it.
#pragma once

#include <cstdint>

class OdBase;
class OdFilterData;
class OdLocalBucket;
class OdRef;

// 1 when the object lies in a bound of a tree of the plan before the tree treeNumber (judged by
// the object's key in that tree's index), 0 when not, or an error of the comparison. home is the
// bucket of the trees without one of their own.
int OdFilterInEarlierTree(OdLocalBucket& home, OdFilterData& filter, OdBase* db,
                          int32_t treeNumber, const OdRef& object);
