#include "engine/collision/LeafQueries.h"

#include "engine/collision/CollisionModel.h"
#include "engine/core/errors/Errors.h"

int CM_PointLeafnum(const vec3_t point)
{
    if (cm.numNodes == 0)
        return 0;
    // The loader refused trees with a cycle, so a walk passes each node at most once; the
    // bound keeps a model built any other way from looping.
    int num = 0;
    for (int32_t steps = 0; steps < cm.numNodes; steps++) {
        const cNode_t& node = cm.nodes[num];
        const cplane_t& plane = *node.plane;
        float d;
        if (plane.type < 3)
            d = point[plane.type] - plane.dist;
        else
            d = point[0] * plane.normal[0] + point[1] * plane.normal[1] + point[2] * plane.normal[2] - plane.dist;
        num = node.children[d < 0 ? 1 : 0];
        if (num < 0)
            return -1 - num;
    }
    Sys::Drop("CM_PointLeafnum: the node tree has a cycle");
}

int CM_LeafArea(int leaf)
{
    if (leaf < 0 || leaf >= cm.numLeafs)
        Sys::Drop("CM_LeafArea: bad number");
    return cm.leafs[leaf].area;
}

int CM_LeafCluster(int leaf)
{
    if (leaf < 0 || leaf >= cm.numLeafs)
        Sys::Drop("CM_LeafArea: bad number");
    return cm.leafs[leaf].cluster;
}

const uint8_t* CM_ClusterVisibility(int cluster)
{
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised)
        return cm.visibility;
    return cm.visibility + static_cast<size_t>(cluster) * cm.clusterBytes;
}
