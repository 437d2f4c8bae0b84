/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* material_vp.glsl */

// Inserted at the start of main: the material system's draw ids go on to the fragment stage.
#if defined(USE_MATERIAL_SYSTEM) && defined(HAVE_ARB_shader_draw_parameters)
	in_drawID = drawID;
	in_baseInstance = baseInstance;
#endif
