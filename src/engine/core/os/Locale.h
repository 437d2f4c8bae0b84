#pragma once

#include <string>

namespace Sys {

// The shape of std::setlocale, so that tests can stand in for the system's locales.
using SetLocaleFunction = char* (*)(int category, const char* locale);

// Selects a UTF-8 character-classification locale (LC_CTYPE only): one of the usual UTF-8
// names, else the environment's locale with its codeset replaced by UTF-8, else "C" with a
// warning. Returns the name selected.
std::string SelectCharacterLocale(SetLocaleFunction setLocale);

} // namespace Sys
