/*
 * Holds the work of a frame as data, so that it can be asked for now and performed later, possibly
 * on another thread. The arguments are stored in a command's fields when it is queued; running the
 * list calls ExecuteSelf on one command and goes on with the pointer it returns, so commands run
 * in the order they were queued. Small values and view descriptions are copied in, while shaders,
 * images, surfaces, vertices and pixel buffers are held by pointer and must stay valid until the
 * command has run.
 */
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "engine/renderer/records/RendererGlobals.h"

struct image_t;
struct shader_t;
struct drawSurf_t;

// The commands of a frame's command list, constructed in place one after another. Each one's
// ExecuteSelf performs it and returns the command just past itself, or null to end the list.
// Commands are never destroyed one by one: the list is reused from its start.
class RenderCommand {
public:
    RenderCommand() = default;
    // A command finds its successor from its own address, so a copy made elsewhere would lead the
    // walk into whatever memory follows the copy.
    RenderCommand(const RenderCommand&) = delete;
    RenderCommand& operator=(const RenderCommand&) = delete;
    // Since reusing the list runs no destructors, a field that owns memory, such as a std::string,
    // would leak; derived commands should hold plain values and borrowed pointers.
    virtual ~RenderCommand() = default;
    [[nodiscard]] virtual const RenderCommand* ExecuteSelf() const = 0;
};

class EndOfListCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
};

class DrawBufferCommand final : public RenderCommand {
public:
    explicit DrawBufferCommand(GLenum buffer)
        : buffer(buffer)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    GLenum buffer;
};

// The stencil set-up of r_measureOverdraw: on, every fragment drawn adds one to the stencil
// value it lands on; off, the stencil test is disabled again.
class MeasureOverdrawCommand final : public RenderCommand {
public:
    enum class Mode : uint8_t { Off, On };
    explicit MeasureOverdrawCommand(Mode mode)
        : mode(mode)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    Mode mode;
};

class SwapBuffersCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
};

class RenderFinishCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
};

class SetColorCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    // No constructor takes the colour: it starts as four zeros, and the code that queues the
    // command has to fill it in before the list is issued.
    float color[4] {};
};

class SetColorGradingCommand final : public RenderCommand {
public:
    SetColorGradingCommand(image_t* image, int slot)
        : image(image)
        , slot(slot)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    image_t* image;
    int32_t slot;
};

class ScissorSetCommand final : public RenderCommand {
public:
    ScissorSetCommand(int x, int y, int w, int h)
        : x(x)
        , y(y)
        , w(w)
        , h(h)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    int32_t x, y, w, h;
};

class SetMatrixTransformCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    // Starts as all zeros, which is not the identity, so the sixteen values must be written before
    // the command runs.
    float matrix[16] {};
};

class ResetMatrixTransformCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
};

// A picture's rectangle and its texture coordinates.
struct PicRect {
    float x, y, w, h;
    // Two corners, unlike the corner and size above: x 10 with w 100 ends at 110, while s1 0 with
    // s2 1 spans the whole texture width.
    float s1, t1, s2, t2;
};

class StretchPicCommand : public RenderCommand {
public:
    // Copies the rectangle field by field, so the caller may pass a temporary PicRect.
    StretchPicCommand(shader_t* shader, const PicRect& rect)
        : shader(shader)
        , x(rect.x)
        , y(rect.y)
        , w(rect.w)
        , h(rect.h)
        , s1(rect.s1)
        , t1(rect.t1)
        , s2(rect.s2)
        , t2(rect.t2)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    shader_t* shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
};

class RotatedPicCommand final : public StretchPicCommand {
public:
    RotatedPicCommand(shader_t* shader, const PicRect& rect, float angle)
        : StretchPicCommand(shader, rect)
        , angle(angle)
    {
    }
    // Needs its own override even where drawing is similar: this type is larger than its base, and
    // stepping by the base's size would land inside this command instead of on the next.
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    float angle;
};

class GradientPicCommand final : public StretchPicCommand {
public:
    // The array reference accepts exactly four bytes, so a bare pointer or an array of another
    // length does not compile. Float colours have to be converted to bytes before they get here.
    GradientPicCommand(shader_t* shader, const PicRect& rect, const uint8_t (&color)[4], int type)
        : StretchPicCommand(shader, rect)
        , gradientColor { color[0], color[1], color[2], color[3] }
        , gradientType(type)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    uint8_t gradientColor[4];
    int32_t gradientType;
};

class Poly2dCommand final : public RenderCommand {
public:
    Poly2dCommand(polyVert_t* verts, int numVerts, shader_t* shader)
        : verts(verts)
        , numVerts(numVerts)
        , shader(shader)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    // Borrowed, not copied: the vertices must stay in place and unchanged until the back end has
    // run the command, which can be after the queueing call has returned.
    polyVert_t* verts;
    int32_t numVerts;
    shader_t* shader;
};

class Poly2dIndexedCommand final : public RenderCommand {
public:
    Poly2dIndexedCommand(
        polyVert_t* verts, int numVerts, int* indexes, int numIndexes, shader_t* shader, int translateX, int translateY)
        : verts(verts)
        , numVerts(numVerts)
        , indexes(indexes)
        , numIndexes(numIndexes)
        , shader(shader)
        , translateX(translateX)
        , translateY(translateY)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    polyVert_t* verts;
    int32_t numVerts;
    // Positions in verts, so each must be from 0 to numVerts - 1; with three vertices, 0, 1, 2 is
    // one triangle. The array is borrowed on the same terms as the vertices.
    int* indexes;
    int32_t numIndexes;
    shader_t* shader;
    // Kept apart from the vertices, which the constructor leaves as they are.
    int32_t translateX, translateY;
};

// Each view is drawn by two commands: the depth pre-pass, queued before the views of its
// portals, and the full view after them.
enum class ViewPass : uint8_t { DepthPrepass, Full };

class DrawViewCommand final : public RenderCommand {
public:
    DrawViewCommand(const trRefdef_t& refdef, const viewParms_t& viewParms, int viewID, ViewPass pass = ViewPass::Full)
        : refdef(refdef)
        , viewParms(viewParms)
        , viewID(viewID)
        , depthPass(pass == ViewPass::DepthPrepass)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    trRefdef_t refdef;
    viewParms_t viewParms;
    int32_t viewID;
    // True for ViewPass::DepthPrepass and false for Full, the default when a caller names no pass.
    bool depthPass;
};

class PreparePortalCommand : public RenderCommand {
public:
    PreparePortalCommand(const trRefdef_t& refdef, const viewParms_t& viewParms, drawSurf_t* surface)
        : refdef(refdef)
        , viewParms(viewParms)
        , surface(surface)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    trRefdef_t refdef;
    viewParms_t viewParms;
    drawSurf_t* surface;
};

// Takes the same three arguments through the inherited constructor and differs in ExecuteSelf
// alone. It holds its own copies of the view data, so it does not rely on the preparing command's
// fields.
class FinalisePortalCommand final : public PreparePortalCommand {
public:
    using PreparePortalCommand::PreparePortalCommand;
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
};

class SetupLightsCommand final : public RenderCommand {
public:
    explicit SetupLightsCommand(const trRefdef_t& refdef)
        : refdef(refdef)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    trRefdef_t refdef;
};

class ClearBufferCommand final : public RenderCommand {
public:
    ClearBufferCommand(const trRefdef_t& refdef, const viewParms_t& viewParms)
        : refdef(refdef)
        , viewParms(viewParms)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    trRefdef_t refdef;
    viewParms_t viewParms;
};

class RenderPostProcessCommand final : public RenderCommand {
public:
    RenderPostProcessCommand(const trRefdef_t& refdef, const viewParms_t& viewParms)
        : refdef(refdef)
        , viewParms(viewParms)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    trRefdef_t refdef;
    viewParms_t viewParms;
};

class ScreenshotCommand final : public RenderCommand {
public:
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Stored inline because the command is never destroyed. The 256 bytes include the terminating
    // zero, leaving room for names of up to 255 characters.
    char fileName[256] {};
    int32_t format = 0;
};

class VideoFrameCommand final : public RenderCommand {
public:
    VideoFrameCommand(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer, bool motionJpeg)
        : width(width)
        , height(height)
        , captureBuffer(captureBuffer)
        , encodeBuffer(encodeBuffer)
        , motionJpeg(motionJpeg)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override;
    int32_t width, height;
    // Both buffers belong to the caller and carry no sizes here, so they must be large enough for
    // the frame. With a render thread, their contents are ready only once the list has been
    // executed, not when the command is queued.
    uint8_t* captureBuffer;
    uint8_t* encodeBuffer;
    bool motionJpeg;
};
