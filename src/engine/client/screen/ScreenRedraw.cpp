/*
 * Draws one client frame: a renderer frame is begun, the cgame draws into it, the console goes on
 * top and the frame is ended. SCR_RedrawScreen passes its guards first, so BeginFrame is reached
 * only with a cgame and a renderer running. The two timing getters hand out the counters whose
 * addresses go to EndFrame.
 */
#include "engine/client/screen/ScreenRedraw.h"

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/screen/ConsoleDrawing.h"
#include "engine/client/screen/ScreenText.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"

bool screenInitialized = false;

namespace {

bool redrawInProgress = false;
int frontEndMsec = 0;
int backEndMsec = 0;

// Clears the in-progress mark on every way out, a drop included.
class RedrawScope {
public:
    RedrawScope() { redrawInProgress = true; }
    RedrawScope(const RedrawScope&) = delete;
    RedrawScope& operator=(const RedrawScope&) = delete;
    ~RedrawScope() { redrawInProgress = false; }
};

bool IsWiderThanFourByThree(const glconfig_t& config)
{
    // Cross-multiplied to stay in integers: 1920x1080 compares 921600 with 691200 and is wider,
    // 1024x768 gives 491520 on both sides and is not.
    return config.vidWidth * 480 > config.vidHeight * 640;
}

} // namespace

void SCR_RedrawScreen()
{
    if (!screenInitialized || redrawInProgress)
        return;
    RedrawScope scope;
    if (!cgvm.IsActive())
        return;
    // The start and stop order never leaves a cgame running without a renderer; should it
    // happen, the table's entries are null and nothing can be drawn.
    if (!CL_RendererStarted())
        return;
    const refexport_t& re = CL_Renderer();
    re.BeginFrame();
    const glconfig_t& config = CL_GLConfig();
    if (Client::Static().state != Client::ConnState::Active && IsWiderThanFourByThree(config)) {
        SCR_FillRect(CL_ScreenTarget(), Color::Rgba { 0, 0, 0, 1 }, 0.0f, 0.0f, static_cast<float>(config.vidWidth),
            static_cast<float>(config.vidHeight));
    }
    const int state = static_cast<int>(Client::Static().state);
    if (state < static_cast<int>(Client::ConnState::Disconnected) || state > static_cast<int>(Client::ConnState::Active))
        Sys::Error("SCR_DrawScreenField: bad cls.state");
    if (Client::StateAtLeast(Client::ConnState::Loading))
        cgvm.SendDrawActiveFrameMsg();
    cgvm.SendDrawScreenMsg();
    // Drawn after the cgame, so that it covers the cgame's picture; a closed console still shows
    // while its animation fraction is above 0.
    if (con.isOpened || con.currentAnimationFraction > 0)
        Con_DrawConsole(CL_ScreenTarget());
    const bool speeds = Cvar_VariableValue("com_speeds") != 0.0f;
    // With com_speeds at 0 null pointers go in, and the counters keep their earlier values.
    re.EndFrame(speeds ? &frontEndMsec : nullptr, speeds ? &backEndMsec : nullptr);
}

int CL_RendererFrontEndTime()
{
    return frontEndMsec;
}

int CL_RendererBackEndTime()
{
    return backEndMsec;
}
