#pragma once

// What the clear, view and portal commands share with the 2-D commands.

// Sets GL up for 2-D drawing on the default framebuffer: the whole window, y downwards,
// alpha blending, no depth test, no culling.
void RB_SetGL2D();
// Projection, viewport and scissor of the back end's current view; a view seen through a
// portal starts at the portal's plane.
void RB_SetViewport();
