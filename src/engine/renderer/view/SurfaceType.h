#pragma once

// The kind of a surface payload; every payload record starts with one.
enum class SurfaceType : int {
    Bad = 0,
    Skip = 1, // not drawn
    Face = 2,
    Grid = 3,
    Triangles = 4,
    Poly = 5,
    MDV = 6,
    MD5 = 7,
    IQM = 8,
    Flare = 9,
    Entity = 10, // sprites; other entity kinds draw nothing here
    VBOMesh = 11,
    VBOMD5Mesh = 12,
    VBOMDVMesh = 13,
};
