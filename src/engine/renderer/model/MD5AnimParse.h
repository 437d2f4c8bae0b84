#pragma once

struct skelAnimation_t;

// An md5anim text (NUL-terminated) into the animation record: false, warned, when the text
// does not begin with "MD5Version"; otherwise the record becomes AT_MD5 with its data and the
// rows are read, warnings giving false and a bad channel parent dropping.
[[nodiscard]] bool R_LoadMD5Animation(skelAnimation_t* anim, const char* contents);
