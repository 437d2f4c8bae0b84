#include "engine/client/input/SdlInput.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

// SDL turns the close of the last window into its quit event; that ends the engine at once.
TEST(SdlInput, TheWindowsCloseQuitsAtOnce)
{
    EXPECT_EXIT(
        {
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                std::exit(2);
            SDL_Event quit {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            IN_HandleSDLEvents();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "Quitting: Closed window");
}

TEST(SdlInput, WithoutVideoThereIsNothingToDrain)
{
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    IN_HandleSDLEvents();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

} // namespace
