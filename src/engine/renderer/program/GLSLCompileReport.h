#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class GLDriverVendor : int32_t;

// One error of a driver's compile log.
struct InfoLogEntry {
    int32_t line = 0;
    // -1 when the log gives no column.
    int32_t character = -1;
    // The offending token the driver quotes, or empty.
    std::string token;
    // The whole log line.
    std::string error;
};

// The errors of a compile log, read by the rule of the driver's family; log lines of other
// forms are skipped. An unknown family warns and gives none.
[[nodiscard]] std::vector<InfoLogEntry> GLSL_ParseInfoLog(std::string_view log, GLDriverVendor vendor);

// The source as GL compiled it, each line numbered as the "#line" markers number it, with
// each error marked under the line it names (entries are taken strictly in log order).
[[nodiscard]] std::string GLSL_AnnotatedSource(std::string_view source, const std::vector<InfoLogEntry>& entries);

// The report of a stage shader that failed to compile: the annotated source, then the log.
void GLSL_LogCompileReport(std::string_view programName, uint32_t shader, const std::string& infoLog);
