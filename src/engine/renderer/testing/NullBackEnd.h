#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RenderCommand;

namespace Renderer::detail {
enum class RenderCommandKind;
} // namespace Renderer::detail

namespace Renderer::Test {

// For as long as it lives, the renderer runs without GL: static buffers are records, deform
// shaders are named without compiling, and the texels of images and the executed commands
// come here; what it was asked is kept for the test. The commands' window parts (draw
// buffer, swap, capture) still run, for the tests of the render thread under a window. One at
// a time.
class NullBackEnd {
public:
    NullBackEnd();
    ~NullBackEnd();
    NullBackEnd(const NullBackEnd&) = delete;
    NullBackEnd& operator=(const NullBackEnd&) = delete;

    // For the rest of the process, for a run that never needs GL (fuzz targets, benchmarks).
    static void InstallForTheRun();

    // The bytes the last static buffer of that name was made with; empty when none was.
    [[nodiscard]] const std::vector<uint8_t>& Buffer(const std::string& name) const;

    // Level 0 of an image as handed over for upload: RGBA texels (all slices of a volume) or
    // compressed blocks; a cube map's six faces one after another. No texels when none came.
    struct Upload {
        uint32_t target = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> texels;
    };
    [[nodiscard]] const Upload& Uploaded(const std::string& name) const;
    [[nodiscard]] const Upload& LastUpload() const;

    // The executed commands by kind ("StretchPic", "SetColor", "DrawView", ...).
    [[nodiscard]] std::map<std::string, int> Counts() const;
    // What the last executed view drew: its scene's entity count and the view origin.
    struct View {
        int entities = 0;
        float origin[3] {};
    };
    [[nodiscard]] View LastView() const;
    // The stretched pictures executed since the last call of either, as "x y w h s1 t1 s2 t2",
    // or with the colour each was drawn in.
    struct Picture {
        std::string rectangle;
        std::array<float, 4> colour {};
    };
    [[nodiscard]] std::vector<std::string> TakePictures();
    [[nodiscard]] std::vector<Picture> TakeColouredPictures();

    // Hands each executed command to watch instead of counting it, on the thread executing
    // the list: for tests that look into the commands themselves. Set while no list runs.
    using Watch = std::function<void(Renderer::detail::RenderCommandKind, const RenderCommand&)>;
    void WatchCommands(Watch watch);

private:
    // What the renderer calls, kept out of this header: other libraries' tests include it.
    class Calls;
    std::unique_ptr<Calls> m_calls;

    std::map<std::string, std::vector<uint8_t>> m_buffers;
    std::map<std::string, Upload> m_uploads;
    std::string m_lastUpload;

    // The back end may run on the render thread.
    Watch m_watch;
    mutable std::mutex m_commandsMutex;
    std::map<std::string, int> m_counts;
    View m_lastView;
    std::vector<Picture> m_pictures;
    // The back end's colour when a list starts.
    std::array<float, 4> m_colour {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Renderer::Test
