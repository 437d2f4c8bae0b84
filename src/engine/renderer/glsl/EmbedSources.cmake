# Writes the built-in GLSL source table: one C++ file that holds every source as a raw string
# literal, in the order given. Run as: cmake -DOUTPUT=<file> -DSOURCE_DIR=<dir> "-DNAMES=<a;b>" -P
cmake_minimum_required(VERSION 3.20)

set(body "")
foreach(name IN LISTS NAMES)
  file(READ ${SOURCE_DIR}/${name} text)
  string(FIND "${text}" ")vexmor_glsl\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the literal's closing delimiter")
  endif()
  string(APPEND body "        { \"${name}\", R\"vexmor_glsl(${text})vexmor_glsl\" },\n")
endforeach()
list(LENGTH NAMES count)

file(WRITE ${OUTPUT}.tmp "// Generated from the files under renderer/glsl when the engine is built; do not edit.
#include \"engine/renderer/program/BuiltinShaderSources.h\"

namespace Renderer::detail {

const std::unordered_map<std::string, std::string>& BuiltinShaderSourcesTable()
{
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> sources(${count});
        sources.insert({
${body}        });
        return sources;
    }();
    return table;
}

} // namespace Renderer::detail
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
