#pragma once

// The passes of a view drawn over the whole viewport from what the view has drawn so far.

// The world's global fog over what the opaque surfaces left, by each pixel's distance from the
// viewer: nothing for a view without world, with r_noFog, or in a world without one.
void RB_RenderGlobalFog();
