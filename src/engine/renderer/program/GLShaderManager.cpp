/*
 * Prepares GLSL programs and builds their permutations. InitShader loads the sources, lays out the
 * uniforms and computes the checksum; Add puts a program in the list and the build queue. BuildAll
 * then builds the undeformed permutations, while deformed ones are built when a bind asks for
 * them. BuildPermutation takes an undeformed program from the binary cache or compiles and links
 * it, and links a deformed one from the stage shaders of its base record plus another deform
 * shader. Compile and link failures are logged and thrown as ShaderException.
 */
#include "engine/renderer/program/GLShaderManager.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>

#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/math/MD5.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLSLBinaryCache.h"
#include "engine/renderer/program/GLSLCompileReport.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLInserts.h"
#include "engine/renderer/program/GLSLMaterialUniforms.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// File names keep at most this many characters of the main shader name's formatted form.
constexpr size_t kMaxFileName = 63;

// Components a uniform takes in the material record: a vec3 is padded to a vec4.
uint32_t PackedSize(const GLUniform& uniform)
{
    // Sizes count 4-byte components. An arrayLength of 0 means a plain uniform, so a vec3 takes 4
    // and an array of five vec3 takes 5 * 4 = 20.
    uint32_t size = uniform.std430Size == 3 ? 4 : uniform.std430Size;
    if (uniform.arrayLength == 0)
        return size;
    return static_cast<uint32_t>(uniform.arrayLength) * size;
}

// Per-material uniforms first, largest alignment first (in list order among equals), so no
// member of the record needs padding before it; the globals follow in their own order.
void PackMaterialUniforms(GLShader& program)
{
    std::vector<GLUniform*> globals;
    std::vector<GLUniform*> remaining;
    for (GLUniform* uniform : program.uniforms)
        (uniform->global ? globals : remaining).push_back(uniform);

    uint32_t largestAlignment = 0;
    for (const GLUniform* uniform : remaining)
        largestAlignment = std::max(largestAlignment, uniform->std430Alignment);

    std::vector<GLUniform*> packed;
    uint32_t total = 0;
    while (!remaining.empty()) {
        auto best = remaining.begin();
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            // The strict comparison keeps the first of equals, which preserves list order.
            // Alignments 1, 4, 2, 4 come out as 4, 4, 2, 1. The search stops early at 4 because no
            // larger alignment is expected.
            if ((*it)->std430Alignment > (*best)->std430Alignment)
                best = it;
            if ((*best)->std430Alignment == 4)
                break;
        }
        total += PackedSize(**best);
        packed.push_back(*best);
        remaining.erase(best);
    }
    program.std430Size = total;
    // A total of 10 with alignment 4 gives (4 - 2) % 4 = 2. The outer modulo turns a full 4 into 0
    // when the total already fits, and the test for zero avoids dividing by zero when all uniforms
    // are global.
    program.padding = largestAlignment ? (largestAlignment - total % largestAlignment) % largestAlignment : 0;

    packed.insert(packed.end(), globals.begin(), globals.end());
    program.uniforms = std::move(packed);
}

uint32_t LineCount(const std::vector<const GLHeader*>& headers)
{
    uint32_t lines = 0;
    for (const GLHeader* header : headers)
        lines += header->lineCount;
    return lines;
}

std::string StageText(const GLShader& program, const char* fileFormat, const std::vector<const GLHeader*>& headers)
{
    std::string fileName = Str::Format(fileFormat, program.mainShaderName);
    // The cut applies to the finished name, suffix included: a 60-character shader name with
    // "_vp.glsl" makes 68 characters and keeps just "_vp" of the suffix.
    fileName.resize(std::min(fileName.size(), kMaxFileName));
    // The headers are not part of the returned text. Their line count is passed along because
    // CompileShader puts them in front of it.
    return GLSL_ProcessInserts(GLSL_LoadShaderText(fileName), static_cast<int32_t>(LineCount(headers)));
}

void AppendTexts(std::string& out, const std::vector<const GLHeader*>& headers)
{
    for (const GLHeader* header : headers)
        out += header->text;
}

const char* StageName(uint32_t stageType)
{
    switch (stageType) {
    case GL_VERTEX_SHADER:
        return "vertex";
    case GL_FRAGMENT_SHADER:
        return "fragment";
    default:
        return "compute";
    }
}

// The blank-separated words of a macro text.
std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    size_t start = 0;
    // Leading, trailing and repeated blanks yield no empty words, so the blank that ends each
    // macro name does no harm.
    while ((start = text.find_first_not_of(' ', start)) != std::string_view::npos) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        words.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// Permutations whose macros need a lighting feature that is switched off are never built.
bool FeaturesAllow(std::string_view macros)
{
    const glconfig2_t& config = GLimp_Config2();
    // A refused permutation is not an error here: its record keeps program 0, and a later bind
    // that asks for it throws from BuiltPermutation.
    for (const std::string& word : Words(macros)) {
        if ((word == "USE_DELUXE_MAPPING" || word == "USE_GRID_DELUXE_MAPPING") && !config.deluxeMapping)
            return false;
        if (word == "USE_PHYSICAL_MAPPING" && !config.physicalMapping)
            return false;
        if (word == "USE_REFLECTIVE_SPECULAR" && !config.specularMapping)
            return false;
        if (word == "USE_RELIEF_MAPPING" && !config.reliefMapping)
            return false;
        if (word == "USE_HEIGHTMAP_IN_NORMALMAP" && !config.reliefMapping && !config.normalMapping)
            return false;
    }
    return true;
}

enum class Stage { WithCompute, WithoutCompute };

// A deformed permutation links the stage shaders of its base record.
void AttachStages(const GLShader& program, const shaderProgram_t& record, const shaderProgram_t& stages,
    uint32_t deformShader, Stage compute)
{
    if (program.hasVertexShader) {
        // GL links several shader objects of one stage together, so the deform shader supplies
        // functions to the main vertex shader without being compiled into it. That lets one deform
        // shader serve many programs.
        glAttachShader(record.program, stages.VS);
        glAttachShader(record.program, deformShader);
    }
    if (program.hasFragmentShader)
        glAttachShader(record.program, stages.FS);
    if (program.hasComputeShader && compute == Stage::WithCompute)
        glAttachShader(record.program, stages.CS);
}

void BindAttributeLocations(uint32_t program)
{
    // Bit n of an attribute set is location n.
    for (GLuint location = 0; location < ATTR_INDEX_MAX; ++location)
        glBindAttribLocation(program, location, kVertexAttributeNames[location]);
}

ProgramCacheKey CacheKey(const GLShader& program, uint32_t driverHash)
{
    // The macro types go in by registration order because that order gives the mask bits their
    // meaning. The same index under another order would be a different permutation.
    ProgramCacheKey key {program.name, program.checkSum, {}, driverHash};
    for (const GLCompileMacro* macro : program.compileMacros)
        key.macroTypes.push_back(static_cast<uint32_t>(macro->GetType()));
    return key;
}

} // namespace

// Must run after the macros, uniforms and blocks are registered and before any permutation is
// built: the table size, the uniform indices and the storage offsets are fixed here, and the
// records are laid out by them.
void GLShaderManager::InitShader(GLShader& program)
{
    program.builder = this;
    program.shaderPrograms.clear();
    program.shaderPrograms.resize(size_t {1} << program.compileMacros.size());

    // Packing reorders the uniform list, so it has to come before the loop that hands out indices
    // and offsets by position.
    if (program.useMaterialSystem)
        PackMaterialUniforms(program);

    // Offsets run on without gaps: uniforms of 64 and 16 bytes get offsets 0 and 64, and every
    // record then holds 80 bytes of cached values.
    program.uniformStorageSize = 0;
    for (size_t i = 0; i < program.uniforms.size(); ++i) {
        GLUniform& uniform = *program.uniforms[i];
        uniform.index = i;
        uniform.storageOffset = program.uniformStorageSize;
        program.uniformStorageSize += uniform.GetSize();
    }
    for (size_t i = 0; i < program.uniformBlocks.size(); ++i)
        program.uniformBlocks[i]->index = i;

    if (program.hasVertexShader)
        program.vertexShaderText = StageText(program, "%s_vp.glsl", GLSL_VertexHeaders());
    if (program.hasFragmentShader)
        program.fragmentShaderText = StageText(program, "%s_fp.glsl", GLSL_FragmentHeaders());
    if (program.hasComputeShader)
        program.computeShaderText = StageText(program, "%s_cp.glsl", GLSL_ComputeHeaders());

    // Works on the loaded text and on the packed uniform order, so it follows both. It also comes
    // before the checksum, which must cover the text that is really compiled.
    if (GLimp_Config2().hasMaterialSystem && program.useMaterialSystem) {
        if (program.hasVertexShader)
            program.vertexShaderText = GLSL_ProcessMaterialUniforms(program, program.vertexShaderText);
        if (program.hasFragmentShader)
            program.fragmentShaderText = GLSL_ProcessMaterialUniforms(program, program.fragmentShaderText);
    }

    // The binary cache tells a changed source or header from its checksum; the name is not
    // part of it.
    const GLSLHeaderPieces& h = GLSL_Headers();
    // Macros are left out of the sum because the cache key carries their types and the permutation
    // index separately.
    std::string input;
    if (program.hasVertexShader || program.hasFragmentShader) {
        AppendTexts(input,
            {&h.GLVersionDeclaration, &h.GLCompatHeader, &h.GLEngineConstants, &h.GLVertexHeader, &h.GLFragmentHeader});
    } else if (program.hasComputeShader) {
        AppendTexts(input,
            {&h.GLComputeVersionDeclaration, &h.GLCompatHeader, &h.GLEngineConstants, &h.GLComputeHeader,
                &h.GLWorldHeader});
    }
    if (program.hasVertexShader)
        input += program.vertexShaderText;
    if (program.hasFragmentShader)
        input += program.fragmentShaderText;
    if (program.hasComputeShader)
        input += program.computeShaderText;
    program.checkSum = Com_BlockChecksum(input.data(), static_cast<int>(input.size()));
}

uint32_t GLShaderManager::CompileShader(std::string_view programName, std::string_view source, uint32_t stageType,
    const std::vector<const GLHeader*>& headers) const
{
    GLuint shader = glCreateShader(stageType);
    std::vector<const GLchar*> strings;
    // Explicit lengths let GL read the texts without relying on a closing zero, which a
    // string_view does not promise. The headers come first because "#version" has to open the
    // source.
    std::vector<GLint> lengths;
    for (const GLHeader* header : headers) {
        strings.push_back(header->text.data());
        lengths.push_back(static_cast<GLint>(header->text.size()));
    }
    strings.push_back(source.data());
    lengths.push_back(static_cast<GLint>(source.size()));
    glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), lengths.data());
    GL_CHECK_ERRORS();
    glCompileShader(shader);
    GL_CHECK_ERRORS();

    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled)
        return shader;

    // The log belongs to the shader object, so it is read before the object is deleted.
    GLSL_LogCompileReport(programName, shader, GLSL_GetInfoLog(shader));
    // Nothing refers to the failed object: keeping it would leak one per failed build.
    glDeleteShader(shader);
    throw ShaderException(Str::Format("Couldn't compile %s shader: %s", StageName(stageType), programName));
}

// Fills one record of the table, or returns quietly if it is built already, its macros do not go
// together or a feature is off. Callers must check the record afterwards. Growing the table moves
// the records, so references to them must not be held across this call.
void GLShaderManager::BuildPermutation(GLShader& program, uint32_t mask, int deformIndex)
{
    const int start = Sys::Milliseconds();
    const size_t macroCount = program.compileMacros.size();
    const size_t index = mask + (static_cast<size_t>(deformIndex) << macroCount);
    if (index < program.shaderPrograms.size() && program.shaderPrograms[index].program)
        return;

    std::string macros;
    if (!program.GetCompileMacrosString(mask, macros))
        return;
    program.AppendClassMacros(macros);
    if (!FeaturesAllow(macros))
        return;

    if (index >= program.shaderPrograms.size()) {
        // The records move: the bound one is found again at its place in the new table.
        const shaderProgram_t* records = program.shaderPrograms.data();
        // The position is taken before the resize, while the old pointers are still valid.
        // SetCurrentProgram then renews the record pointer and the uniform storage pointer
        // together.
        const ptrdiff_t bound = program.currentProgram ? program.currentProgram - records : -1;
        // Grows to whole blocks of masks: with 3 macros, deform index 2 needs (2 + 1) << 3 = 24
        // records. Indices skipped on the way get empty records that are built when asked for.
        program.shaderPrograms.resize((static_cast<size_t>(deformIndex) + 1) << macroCount);
        if (bound >= 0)
            program.SetCurrentProgram(program.shaderPrograms[static_cast<size_t>(bound)]);
    }
    shaderProgram_t& record = program.shaderPrograms[index];
    record.attribs = program.vertexAttribsRequired;

    // Just the undeformed permutations use the binary cache. One stale entry switches reading off
    // for the permutations that follow, but they are still saved, so the cache is renewed as they
    // are compiled.
    if (deformIndex == 0) {
        const ProgramCacheKey key = CacheKey(program, driverVersionHash);
        const CacheRead read = shaderCacheInvalid
            ? CacheRead::Missed
            : GLSL_LoadCachedPermutation(key, static_cast<uint32_t>(index), record);
        if (read == CacheRead::Stale)
            shaderCacheInvalid = true;
        if (read != CacheRead::Loaded) {
            CompilePermutation(program, record, macros);
            record.program = glCreateProgram();
            AttachStages(program, record, record, deformShaders[0], Stage::WithCompute);
            BindAndLink(record);
            GLSL_SaveCachedPermutation(key, static_cast<uint32_t>(index), record);
        }
    } else {
        // The base record sits at the bare mask, in the block of deform index 0. It may have no
        // stage shaders yet, in which case they are compiled into it and serve later deform
        // indices too.
        shaderProgram_t& base = program.shaderPrograms[mask];
        if ((!base.VS && program.hasVertexShader) || (!base.FS && program.hasFragmentShader))
            CompilePermutation(program, base, macros);
        // CompilePermutation may not grow the table: the reference to record still holds.
        record.program = glCreateProgram();
        AttachStages(program, record, base, deformShaders[static_cast<size_t>(deformIndex)], Stage::WithoutCompute);
        BindAndLink(record);
    }

    // A location of -1 is also what GL reports for a uniform the linker removed, and GL ignores
    // sets to it. The zeroed storage matches the zero that GL gives uniforms without an
    // initializer at link time.
    record.uniformLocations.assign(program.uniforms.size(), -1);
    record.uniformStorage.assign(program.uniformStorageSize, 0);
    for (const GLUniform* uniform : program.uniforms)
        record.uniformLocations[uniform->index] = glGetUniformLocation(record.program, uniform->name.c_str());
    if (GLimp_Config2().hasUniformBufferObject) {
        record.uniformBlockIndexes.assign(program.uniformBlocks.size(), 0);
        for (const GLUniformBlock* block : program.uniformBlocks)
            record.uniformBlockIndexes[block->index] = glGetUniformBlockIndex(record.program, block->name.c_str());
    }

    // Sampler units are set on the current program, so it is bound for that. Afterwards nothing is
    // bound, and BindProgram has to switch to the program itself.
    GL_SwitchProgram(record.program);
    program.SetSamplerUnits(record);
    GL_BindNullProgram();
    GL_CHECK_ERRORS();
    totalBuildTime += Sys::Milliseconds() - start;
}

void GLShaderManager::BindAndLink(shaderProgram_t& record) const
{
    // Attribute locations take effect at the next link, so binding them after LinkProgram would
    // change nothing.
    BindAttributeLocations(record.program);
    try {
        LinkProgram(record.program);
    } catch (const ShaderException&) {
        // A failed program is never used: kept, one would leak per failed build.
        glDeleteProgram(record.program);
        // Zero marks the record as not built. The next request tries again, and the destructor
        // does not delete the program a second time.
        record.program = 0;
        throw;
    }
}

void GLShaderManager::BuildAll()
{
    while (!buildQueue.empty()) {
        GLShader& program = *buildQueue.front();
        const uint32_t masks = 1u << program.compileMacros.size();
        // Goes through all masks, 8 for 3 macros, and leaves it to BuildPermutation to skip the
        // invalid ones. The program leaves the queue after its last mask, so an exception keeps it
        // at the front.
        for (uint32_t mask = 0; mask < masks; ++mask)
            BuildPermutation(program, mask, 0);
        buildQueue.pop_front();
    }
    Log::DefaultLogger().Notice("glsl shaders took %d msec to build", totalBuildTime);
}

void GLShaderManager::CompilePermutation(GLShader& program, shaderProgram_t& record, const std::string& macros)
{
    std::string definitions;
    // The guard keeps a definition that a header has already made. "GENERIC_2D " becomes a block
    // defining GENERIC_2D as 1, placed after the headers and before the program text.
    for (const std::string& word : Words(macros))
        definitions += Str::Format("#ifndef %s\n#define %s 1\n#endif\n", word, word);
    Log::DefaultLogger().Debug("building %s shader permutation with macro: %s", program.mainShaderName,
        macros.empty() ? std::string("none") : macros);
    if (program.hasVertexShader)
        record.VS = CompileShader(
            program.name, definitions + program.vertexShaderText, GL_VERTEX_SHADER, GLSL_VertexHeaders());
    if (program.hasFragmentShader)
        record.FS = CompileShader(
            program.name, definitions + program.fragmentShaderText, GL_FRAGMENT_SHADER, GLSL_FragmentHeaders());
    if (program.hasComputeShader)
        record.CS = CompileShader(
            program.name, definitions + program.computeShaderText, GL_COMPUTE_SHADER, GLSL_ComputeHeaders());
}

void GLShaderManager::LinkProgram(uint32_t program) const
{
    // The hint has to be set before the link for the driver to keep a binary that can be read
    // back.
    if (GLimp_Config2().hasProgramBinary)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked)
        return;
    Log::DefaultLogger().Warn("Link log:");
    Log::DefaultLogger().Warn("%s", GLSL_GetInfoLog(program));
    throw ShaderException("Shaders failed to link!");
}

void GLShaderManager::Add(std::unique_ptr<GLShader> program)
{
    // The queue holds a plain pointer, taken before the move empties the argument. The list owns
    // the program, whose address does not change when ownership passes.
    buildQueue.push_back(program.get());
    programs.push_back(std::move(program));
}

void GLShaderManager::Clear()
{
    // The queue points into the programs, so it is emptied first. Destroying the programs deletes
    // their GL objects, which needs a current context; the deform shaders are shared between
    // programs and belong to the manager.
    buildQueue.clear();
    programs.clear();
    for (uint32_t shader : deformShaders)
        glDeleteShader(shader);
    deformShaders.clear();
    deformShaderLookup.clear();
    totalBuildTime = 0;
}

// Made on first use and shared by all callers. It outlives the GL context, so Clear has to run
// while the context still exists.
GLShaderManager& GLSL_ShaderManager()
{
    static GLShaderManager manager;
    return manager;
}

// The order is the order in the compiled source. The pointers refer to the shared header pieces,
// so the list copies no text.
std::vector<const GLHeader*> GLSL_VertexHeaders()
{
    const GLSLHeaderPieces& h = GLSL_Headers();
    return {&h.GLVersionDeclaration, &h.GLCompatHeader, &h.GLEngineConstants, &h.GLVertexHeader};
}

std::vector<const GLHeader*> GLSL_FragmentHeaders()
{
    const GLSLHeaderPieces& h = GLSL_Headers();
    return {&h.GLVersionDeclaration, &h.GLCompatHeader, &h.GLEngineConstants, &h.GLFragmentHeader};
}

std::vector<const GLHeader*> GLSL_ComputeHeaders()
{
    const GLSLHeaderPieces& h = GLSL_Headers();
    // Unlike in the other two lists, the stage's own header comes before the engine constants
    // here.
    return {
        &h.GLComputeVersionDeclaration, &h.GLCompatHeader, &h.GLComputeHeader, &h.GLEngineConstants, &h.GLWorldHeader};
}

std::string GLSL_GetInfoLog(uint32_t object)
{
    GLint length = 0;
    bool isShader = glIsShader(object);
    if (isShader) {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    } else if (glIsProgram(object)) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        Log::DefaultLogger().Warn("object is not a shader or program");
        return {};
    }
    if (length <= 0)
        return {};
    // The length GL reports includes the closing zero. The extra zeroed byte ends the text even if
    // the driver writes no terminator.
    std::vector<GLchar> buffer(static_cast<size_t>(length) + 1, '\0');
    if (isShader)
        glGetShaderInfoLog(object, length, nullptr, buffer.data());
    else
        glGetProgramInfoLog(object, length, nullptr, buffer.data());
    return std::string(buffer.data());
}
