#pragma once

struct skelAnimation_t;

// An md5anim text (NUL-terminated) into the animation record: false, warned, when the text
// does not begin with "MD5Version"; otherwise the rows are read into the record's data,
// warnings giving false and a bad channel parent dropping. The record becomes AT_MD5 when the
// whole text has been read.
[[nodiscard]] bool R_LoadMD5Animation(skelAnimation_t* anim, const char* contents);
