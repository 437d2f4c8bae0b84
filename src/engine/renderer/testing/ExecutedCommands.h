#pragma once

#include <map>
#include <string>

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
};

} // namespace RendererTest
