#pragma once

struct mdvModel_t;
struct mdvTag_t;
struct orientation_t;
struct refEntity_t;

// The tag named so (case-sensitive) among the tags from startIndex of the frame, clamped to
// the model's frames; -1 and a null tag when there is none.
[[nodiscard]] int R_GetTag(const mdvModel_t& model, int frame, const char* tagName, int startIndex, const mdvTag_t*& tag);

// The tag's place on the entity: for a vertex-animated model between the entity's two
// frames; for a skeletal model the bone of that name of the entity's skeleton. -1 when the
// model has no such tag or bone.
[[nodiscard]] int R_LerpTag(orientation_t* tag, const refEntity_t* entity, const char* tagName, int startIndex);
