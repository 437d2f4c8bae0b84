/*
 * Filters the driver's debug messages into the log and puts text markers into the GL command
 * stream. An incoming message is matched against a type table, ranked by severity and dropped
 * unless both settings let it through. Markers go the other way: a replaceable gate and the
 * context's extension flag decide first, then the text is cut to fit a shared buffer and handed to
 * GL.
 */
#include "engine/sys/GLDebug.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/detail/DebugOutputListed.h"

namespace {

Cvar::Range<Cvar::Cvar<int>> r_glDebugSeverity("r_glDebugSeverity",
    "minimum severity of r_glDebugProfile messages (1=NOTIFICATION, 2=LOW, 3=MEDIUM, 4=HIGH)", 0, 2, 1, 4);

struct TypeEntry {
    GLenum type;
    const char* name;
};

// In the order of r_glDebugMode's numbers 1 to 6; the marker only shows under 7.
constexpr TypeEntry kTypes[] = {
    { GL_DEBUG_TYPE_ERROR, "DEBUG_TYPE_ERROR" },
    { GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, "DEBUG_TYPE_DEPRECATED_BEHAVIOR" },
    { GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, "DEBUG_TYPE_UNDEFINED_BEHAVIOR" },
    { GL_DEBUG_TYPE_PORTABILITY, "DEBUG_TYPE_PORTABILITY" },
    { GL_DEBUG_TYPE_PERFORMANCE, "DEBUG_TYPE_PERFORMANCE" },
    { GL_DEBUG_TYPE_OTHER, "DEBUG_TYPE_OTHER" },
    { GL_DEBUG_TYPE_MARKER, "DEBUG_TYPE_MARKER" },
};

struct SeverityEntry {
    const char* name;
    int level;
};

SeverityEntry SeverityOf(GLenum severity)
{
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH:
        return { "high", 4 };
    case GL_DEBUG_SEVERITY_MEDIUM:
        return { "med", 3 };
    case GL_DEBUG_SEVERITY_LOW:
        return { "low", 2 };
    case GL_DEBUG_SEVERITY_NOTIFICATION:
        return { "notification", 1 };
    default:
        // An unlisted severity ranks as low, so it passes the default threshold of 2 but not 3.
        return { "none", 2 };
    }
}

// The last marker; markers come from whichever thread holds the context.
char markerText[4096];

bool LogFileSet()
{
    return Cvar_VariableValue("r_logFile") != 0.0f;
}

// Set at the renderer start, while no list executes.
bool (*commentsOn)() = LogFileSet;

} // namespace

void GLAPIENTRY GLimp_DebugCallback(
    GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*)
{
    int mode = r_glDebugMode.Get();
    if (mode == 0)
        return;
    const char* typeName = "DEBUG_TYPE_UNKNOWN";
    // Stays 0 for a type outside the table, which then matches no single-type mode and shows only
    // under 7.
    int number = 0;
    for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i) {
        if (kTypes[i].type == type) {
            typeName = kTypes[i].name;
            number = i + 1;
        }
    }
    // Mode 3 lets through only undefined behavior (index 2 plus 1); 7 lets every type through.
    if (mode != 7 && mode != number)
        return;
    SeverityEntry entry = SeverityOf(severity);
    if (entry.level < r_glDebugSeverity.Get())
        return;
    Log::DefaultLogger().WithoutSuppression().Warn("%s: severity: %s msg: %s", typeName, entry.name, message);
}

void GLimp_LogComment(const char* comment)
{
    if (!commentsOn() || !GLimp::detail::DebugOutputListed())
        return;
    int length = std::snprintf(markerText, sizeof(markerText), "%s", comment);
    // snprintf returns the length the whole text would have: 5000 characters give 5000, but the
    // buffer holds 4095 and the terminator.
    if (length > static_cast<int>(sizeof(markerText)) - 1)
        length = sizeof(markerText) - 1;
    glDebugMessageInsertARB(
        GL_DEBUG_SOURCE_APPLICATION_ARB, GL_DEBUG_TYPE_OTHER_ARB, 0, GL_DEBUG_SEVERITY_MEDIUM_ARB, length, markerText);
}

void GLimp_LogCommentf(const char* format, ...)
{
    if (!commentsOn() || !GLimp::detail::DebugOutputListed())
        return;
    // As large as markerText, so a long text is already cut here and GLimp_LogComment copies it
    // whole.
    char comment[sizeof(markerText)];
    va_list args;
    va_start(args, format);
    std::vsnprintf(comment, sizeof(comment), format, args);
    va_end(args);
    GLimp_LogComment(comment);
}

void GLimp_SetLogCommentsOn(bool (*gate)())
{
    // commentsOn is never left null, since the loggers call it without a test.
    commentsOn = gate ? gate : LogFileSet;
}
