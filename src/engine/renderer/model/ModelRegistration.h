#pragma once

// Registration of models by file name: an MD5 mesh or IQM file when the name asks for one,
// else up to four MD3 files, the levels of detail. A name is loaded once; one that failed
// answers 0 from then on.
[[nodiscard]] int RE_RegisterModel(const char* name);
