#pragma once

#include <map>
#include <string>
#include <vector>

namespace RendererTest {

// Counts the render commands the back end executes, by kind ("StretchPic", "RotatedPic",
// "SetColor", "ScissorSet", "DrawView", ...), from construction on. One at a time.
class ExecutedCommands {
public:
    ExecutedCommands();
    ~ExecutedCommands();
    ExecutedCommands(const ExecutedCommands&) = delete;
    ExecutedCommands& operator=(const ExecutedCommands&) = delete;

    [[nodiscard]] int Count(const std::string& kind) const;
    [[nodiscard]] std::map<std::string, int> Counts() const;

    // What the last executed view drew: its scene's entity count and the view origin.
    struct View {
        int entities = 0;
        float origin[3] {};
    };
    [[nodiscard]] View LastView() const;
    // The stretched pictures executed since the last call, as "x y w h s1 t1 s2 t2".
    [[nodiscard]] std::vector<std::string> TakePictures();
};

} // namespace RendererTest
