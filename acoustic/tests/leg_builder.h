/*
 * Collects the crossings of a test leg as plain records and then turns them into a loaded
 * intersection collection. The chained calls each make one record and append it, so the order of
 * the calls is the order of the records: nothing sorts them by distance. Fill does the conversion,
 * scaling distances to fractions of the leg length and handing each record's payload to the setter
 * for its kind. It leaves the builder unchanged, so one builder can fill several collections, as
 * for the two legs of a path.
 */
#pragma once

#include <string>
#include <vector>

#include "acoustic/intersection.h"

// The crossings of one leg in metres, written straight into an intersection collection (as the
// collection's loading would leave them).
struct LegCrossing {
    // Decides which setter Fill calls, and so which of the fields below are read at all.
    int32_t kind = kIntersectionTerrainLine;
    float d = 0.0f;       // metres from the source
    float ground = 0.0f;  // metres
    float top = 0.0f;     // metres
    float nrcLeft = 0.0f;
    float nrcRight = 0.0f;
    bool perturbable = false;
    float value = 0.0f;   // building percentage, zone flow resistivity or tree height (m), road width (ft)
    std::string name;
    // Metres; read for berms only.
    float bermTopWidth = 2.0f;
};

class LegBuilder {
public:
    // The length must not be zero, as Fill divides every distance by it.
    explicit LegBuilder(float legLength) : length(legLength) {}

    LegBuilder& Source(float ground = 0.0f, float roadWidthFeet = 12.0f)
    {
        return Add(Make(kIntersectionSourceRoadway, 0.0f, ground, ground, 0.0f, false, roadWidthFeet));
    }
    // Takes a height above the ground, where Wall, Reflecting, Berm and Building take the
    // elevation of the top: Receiver(2, 1.5) has its top at 3.5. It stands at the full leg length,
    // so its fraction is 1.
    LegBuilder& Receiver(float ground, float height)
    {
        return Add(Make(kIntersectionReceiver, length, ground, ground + height));
    }
    LegBuilder& Terrain(float d, float ground) { return Add(Make(kIntersectionTerrainLine, d, ground, ground)); }
    LegBuilder& Wall(float d, float ground, float top, bool perturbable = false, float nrc = 0.0f)
    {
        return Add(Make(kIntersectionWallBarrier, d, ground, top, nrc, perturbable));
    }
    LegBuilder& Reflecting(float d, float ground, float top, float nrc = 0.0f)
    {
        return Add(Make(kIntersectionReflectingBarrier, d, ground, top, nrc));
    }
    LegBuilder& Berm(float d, float ground, float top, float topWidth)
    {
        // Make has no parameter for the top width, so it is set on the record afterwards; both
        // noise reduction coefficients stay 0.
        LegCrossing c = Make(kIntersectionBermBarrier, d, ground, top);
        c.bermTopWidth = topWidth;
        return Add(c);
    }
    LegBuilder& Building(float d, float ground, float top, float percentage)
    {
        return Add(Make(kIntersectionBuilding, d, ground, top, 0.0f, false, percentage));
    }
    LegBuilder& GroundZone(float d, float ground, float flowResistivity, const std::string& name)
    {
        return Add(Make(kIntersectionGroundZone, d, ground, ground, 0.0f, false, flowResistivity, name));
    }
    LegBuilder& TreeZone(float d, float ground, float height, const std::string& name)
    {
        // The height serves twice: added to the ground for the top, and unchanged as the payload.
        // Ground 1 and height 8 give top 9 and value 8.
        return Add(Make(kIntersectionTreeZone, d, ground, ground + height, 0.0f, false, height, name));
    }
    // Gives both faces the same coefficient. For faces that differ, or for a roadway that is not
    // the source, change or make a record here and pass it to Add.
    static LegCrossing Make(int32_t kind, float d, float ground, float top, float nrc = 0.0f, bool perturbable = false,
                            float value = 0.0f, const std::string& name = std::string())
    {
        LegCrossing c;
        c.kind = kind;
        c.d = d;
        c.ground = ground;
        c.top = top;
        c.nrcLeft = nrc;
        c.nrcRight = nrc;
        c.perturbable = perturbable;
        c.value = value;
        c.name = name;
        return c;
    }
    LegBuilder& Add(const LegCrossing& crossing)
    {
        crossings.push_back(crossing);
        return *this;
    }

    // Fills the collection; true when every record took its payload.
    bool Fill(FIntersectCollection& collection) const
    {
        if (!collection.Allocate(static_cast<int32_t>(crossings.size())))
            return false;
        collection.length = length;
        bool ok = true;
        for (size_t i = 0; i < crossings.size(); ++i) {
            const LegCrossing& c = crossings[i];
            FIntersection& r = collection[static_cast<int32_t>(i)];
            // A crossing at 20 m on a leg of 50 m gets 0.4.
            r.fraction = c.d / length;
            r.ground = c.ground;
            r.top = c.top;
            // A right angle in radians: every crossing is square to the leg.
            r.crossingAngle = 1.5707964f;
            int32_t status = 0;
            switch (c.kind) {
            case kIntersectionSourceRoadway:
                status = r.SetSourceRoadway(false, c.value);
                break;
            case kIntersectionRoadway:
                status = r.SetRoadway(false, c.value);
                break;
            case kIntersectionBuilding:
                status = r.SetBuilding(c.value);
                break;
            case kIntersectionReceiver:
                status = r.SetReceiver();
                break;
            case kIntersectionTerrainLine:
                status = r.SetTerrainLine();
                break;
            case kIntersectionWallBarrier:
                status = r.SetWallBarrier(false, c.nrcLeft, c.nrcRight, c.perturbable);
                break;
            case kIntersectionBermBarrier:
                status = r.SetBermBarrier(false, c.nrcLeft, c.nrcRight, c.perturbable, c.bermTopWidth, 1.0f, 2.0f);
                break;
            case kIntersectionReflectingBarrier:
                status = r.SetReflectingBarrier(false, c.nrcLeft, c.nrcRight, c.perturbable);
                break;
            case kIntersectionGroundZone:
                status = r.SetGroundZone(c.name.c_str(), c.value);
                break;
            case kIntersectionTreeZone:
                status = r.SetTreeZone(c.name.c_str(), c.value);
                break;
            default:
                // An unknown kind counts as a refused payload.
                status = -1;
            }
            // A failure is remembered but does not stop the loop, so the later records are still
            // filled.
            ok = ok && status == 0;
        }
        collection.loaded = ok;
        return ok;
    }

    float length;
    std::vector<LegCrossing> crossings;
};
