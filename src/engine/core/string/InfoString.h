#pragma once

#include <map>
#include <string>

// Info strings: backslash-separated key/value pairs ("\name\Bob\rate\25000") in which the
// engine exchanges settings with peers and game modules. Keys match ignoring ASCII case,
// except in InfoMap, whose keys are byte-exact. These functions are for the main thread.

inline constexpr int MAX_INFO_STRING = 1024;
inline constexpr int BIG_INFO_STRING = 8192;

using InfoMap = std::map<std::string, std::string>;

// The value of key, or the empty text. The result lives in one of two buffers used in turn:
// it stays intact until the second call after this one.
[[nodiscard]] const char* Info_ValueForKey(const char* s, const char* key);

// s is a buffer of MAX_INFO_STRING bytes, or BIG_INFO_STRING when big is true. A null or
// empty value removes the key. Keys and values with a backslash, a semicolon or a double
// quote are refused with a Notice; so is a pair that would not fit. A refusal leaves s as
// it was. A pair that is set moves to the end of the text.
void Info_SetValueForKey(char* s, const char* key, const char* value, bool big);

// Removes the first pair of key, if any.
void Info_RemoveKey(char* s, const char* key, bool big);

// The first character of text is skipped whatever it is; pairs with an empty key are dropped;
// a later pair replaces an earlier one of the same key.
[[nodiscard]] InfoMap InfoStringToMap(const std::string& text);

// Pairs with an empty value are left out; pairs with a backslash are refused with a Notice.
[[nodiscard]] std::string InfoMapToString(const InfoMap& map);

// Prints each key (padded to 20 columns) and each value as a console line of its own.
void Info_Print(const char* s);
