#pragma once

struct refEntity_t;
struct sceneLight_t;
struct viewParms_t;
struct orientationRecord_t;

// The entity's frame as seen from the view: its transform and inverse, the model-view matrix
// and the view origin in entity space. The view origin is divided by the scale of axis 0 when
// the axes are marked as not normalised.
void R_RotateEntityForViewParms(const refEntity_t& entity, const viewParms_t& view, orientationRecord_t& out);

// The same for a light, from its origin and rotation; lights are never scaled.
void R_RotateLightForViewParms(const sceneLight_t& light, const viewParms_t& view, orientationRecord_t& out);
