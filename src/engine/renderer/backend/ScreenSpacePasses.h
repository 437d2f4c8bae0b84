#pragma once

// The passes of a view drawn over the whole viewport from what the view has drawn so far.

// The world's global fog over what the opaque surfaces left, by each pixel's distance from the
// viewer: nothing for a view without world, with r_noFog, or in a world without one.
void RB_RenderGlobalFog();

// The opaque image smeared along the view's blur vector, farther pixels more: drawn into the
// other main framebuffer, which becomes the current one. Nothing for a view without world or
// seen through a portal.
void RB_RenderMotionBlur();

// The opaque image darkened where nearby pixels lie in front of it (r_ssao; negative shows the
// occlusion term alone). Nothing without its program, for a view without world or seen
// through a portal.
void RB_RenderSSAO();

// What is brighter than the contrast threshold, blurred at a quarter of the size and added
// back. Nothing without bloom at the start, for a view without world or with the no-bloom
// flag, or seen through a portal.
void RB_RenderBloom();
