#pragma once

struct model_t;
struct md5Model_t;

// Loads an MD5 mesh text (NUL-terminated) into the model being registered: from the accepted
// version row on the model is MOD_MD5 with its md5Model_t in the first per-type slot, also when
// a later warning fails the load (the registration then goes on with its other formats); a
// drop while reading marks it MOD_BAD.
// Each mesh becomes GPU-skinned surfaces with static buffers, so a GL context is needed.
[[nodiscard]] bool R_LoadMD5(model_t* mod, const char* contents, const char* name);

// The MD5 data of a model of type MOD_MD5 (null when it has none).
[[nodiscard]] md5Model_t* R_MD5ModelOf(const model_t* mod);
