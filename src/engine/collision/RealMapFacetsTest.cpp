// The facets of every patch and triangle soup of the real maps.
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/collision/CollisionCvars.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/SurfaceCollide.h"
#include "engine/collision/detail/Facets.h"
#include "engine/collision/detail/Winding.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace {

using namespace CollisionTest;
using Collision::detail::FacetPoint;

constexpr float kEpsilon = 0.1f;

float Distance(const cFacetPlane_t& plane, const FacetPoint& point)
{
    return plane.plane[0] * point[0] + plane.plane[1] * point[1] + plane.plane[2] * point[2] - plane.plane[3];
}

// What the facets of the loaded maps showed.
struct Tally {
    long facets = 0;
    long pointsOutside = 0; // corners more than 0.1 outside a border of their own facet
    long badFacets = 0; // facets whose plane numbers or last border are wrong
    std::string firstFault;

    void Fault(std::string what)
    {
        if (firstFault.empty())
            firstFault = std::move(what);
    }
};

// Each facet's corners lie on its surface plane and on the inner side of the borders built
// from them (its edges, or its neighbours' planes, and its diagonal) and of the last one, the
// surface plane: behind each as it faces out of the facet (its reverse when inward is set).
// Bevels are left out: they follow the facet's polygon, whose corners are where its borders
// meet, and borders shared within 0.1 of the points that meet at a sharp angle move those
// corners by more, so a bevel may leave a corner of the grid outside (by up to 28 units on a
// real map) while the neighbouring facet, bounded by the same planes, holds it.
void CheckCorners(Tally& tally, const cFacet_t& facet, std::span<const cFacetPlane_t> planes,
    std::span<const FacetPoint> corners)
{
    tally.facets++;
    int last = facet.numBorders - 1;
    for (const FacetPoint& corner : corners) {
        if (!(std::fabs(Distance(planes[facet.surfacePlane], corner)) <= kEpsilon)) {
            tally.pointsOutside++;
            tally.Fault("a corner off its surface plane");
        }
        for (int k = 0; k < facet.numBorders; k++) {
            if (k >= static_cast<int>(corners.size()) && k != last)
                continue;
            float outward = Distance(planes[facet.borderPlanes[k]], corner) * (facet.borderInward[k] ? -1 : 1);
            if (!(outward <= kEpsilon)) {
                tally.pointsOutside++;
                tally.Fault("a corner " + std::to_string(outward) + " outside border " + std::to_string(k) + " of "
                    + std::to_string(facet.numBorders));
            }
        }
    }
}

bool IsWellFormed(const cSurfaceCollide_t& sc, const cFacet_t& facet)
{
    if (facet.numBorders < 1 || facet.numBorders > kMaxFacetBorders)
        return false;
    if (facet.surfacePlane < 0 || facet.surfacePlane >= sc.numPlanes)
        return false;
    for (int k = 0; k < facet.numBorders; k++) {
        if (facet.borderPlanes[k] < 0 || facet.borderPlanes[k] >= sc.numPlanes)
            return false;
    }
    int last = facet.numBorders - 1;
    return facet.borderPlanes[last] == facet.surfacePlane && facet.borderInward[last] == 1;
}

TEST_F(MapTest, EveryRealPatchAndSoupBuildsFacetsThatHoldTheirCorners)
{
    bool cheats = Cvar::CheatsAllowed();
    Cvar::SetCheatsAllowed(true);
    Cvar::SetValueForce("cm_forceTriangles", "on");
    Tally tally;
    Collision::detail::SetFacetObserver(
        [&tally](const cFacet_t& facet, std::span<const cFacetPlane_t> planes, std::span<const FacetPoint> corners) {
            CheckCorners(tally, facet, planes, corners);
        });
    long facetsStored = 0;
    for (const char* pak : {kPak085, kPak088}) {
        SCOPED_TRACE(pak);
        FS::PakPath::ClearPaks();
        LoadLegacyPak(pak);
        std::istringstream lines(RunMapTool({"summary", pak}));
        std::string member;
        int leafs, nodes, planes, brushes, models, clusters, clusterBytes, areas, patches, soups;
        while (lines >> member >> leafs >> nodes >> planes >> brushes >> models >> clusters >> clusterBytes >> areas
            >> patches >> soups) {
            SCOPED_TRACE(member);
            std::string name = member.substr(5, member.size() - 9);
            ASSERT_EQ(DropMessage([&] { CM_LoadMap(name); }), "<no drop>");
            EXPECT_EQ(Collision::detail::CM_WindingStatistics().active, 0);
            int surfaces = 0;
            for (int i = 0; i < cm.numSurfaces; i++) {
                const cSurface_t* surface = cm.surfaces[i];
                if (!surface)
                    continue;
                surfaces++;
                ASSERT_NE(surface->sc, nullptr);
                const cSurfaceCollide_t& sc = *surface->sc;
                for (int f = 0; f < sc.numFacets; f++) {
                    if (!IsWellFormed(sc, sc.facets[f])) {
                        tally.badFacets++;
                        tally.Fault("surface " + std::to_string(i) + " facet " + std::to_string(f) + " is ill-formed");
                    }
                }
                facetsStored += sc.numFacets;
            }
            EXPECT_EQ(surfaces, patches + soups);
        }
    }
    Collision::detail::SetFacetObserver(nullptr);
    Cvar::SetValueForce("cm_forceTriangles", "off");
    Cvar::SetCheatsAllowed(cheats);

    EXPECT_EQ(tally.facets, facetsStored);
    EXPECT_GT(facetsStored, 0);
    EXPECT_EQ(tally.badFacets, 0) << tally.firstFault;
    EXPECT_EQ(tally.pointsOutside, 0) << tally.firstFault;
    RecordProperty("facets", std::to_string(facetsStored));
}

} // namespace
