#pragma once

// Test fixture for the image readers: a scratch folder where tools make the files, packages
// made from them with zip, and reading through a reader with the results kept together.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/testing/PakSetFixture.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/image/ImageReader.h"

namespace ImageTest {

// The outside tools, by absolute path so that nothing else on PATH stands in for them.
inline constexpr const char* kConvert = "/usr/bin/convert";
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kOpenArenaPaks[] = {
    "/usr/share/games/openarena/baseoa/pak6-patch085.pk3",
    "/usr/share/games/openarena/baseoa/pak6-patch088.pk3",
    "/usr/share/games/openarena/baseoa/pak4-textures.pk3",
};

// What one reader call gave. Frees the pixel block.
struct Loaded {
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() { std::free(pic[0]); }

    [[nodiscard]] std::string Texels(size_t pointer, size_t bytes) const
    {
        return pic[pointer] ? std::string(reinterpret_cast<const char*>(pic[pointer]), bytes) : std::string();
    }
    [[nodiscard]] std::string Rgba() const { return Texels(0, size_t(width) * size_t(height) * 4); }

    std::array<uint8_t*, kMaxImagePixelPointers> pic {};
    int32_t width = 0;
    int32_t height = 0;
    int32_t layers = 0;
    int32_t mips = 0;
    imageParameters_t parameters;
    std::string log; // what the call logged on the terminal
};

// The texels with every alpha byte set to alpha.
inline std::string WithAlpha(std::string texels, char alpha)
{
    for (size_t i = 3; i < texels.size(); i += 4)
        texels[i] = alpha;
    return texels;
}

// RGBA texels of a binary PGM (P5), PPM (P6) or RGB_ALPHA PAM (P7) of 8 bits, as djpeg and
// dwebp write them; grey is replicated and missing alpha is 255. Empty when unreadable.
inline std::string NetpbmRgba(const std::string& file, int* width = nullptr, int* height = nullptr)
{
    int w = 0, h = 0, channels = 0;
    size_t data = 0;
    if (file.starts_with("P7\n")) {
        size_t end = file.find("ENDHDR\n");
        if (end == std::string::npos
            || std::sscanf(file.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d", &w, &h, &channels) != 3)
            return {};
        data = end + 7;
    } else if (file.starts_with("P5") || file.starts_with("P6")) {
        int maxValue = 0, consumed = 0;
        if (std::sscanf(file.c_str() + 2, "%d %d %d%n", &w, &h, &maxValue, &consumed) != 3 || maxValue != 255)
            return {};
        channels = file[1] == '5' ? 1 : 3;
        data = 2 + size_t(consumed) + 1;
    } else {
        return {};
    }
    size_t texels = size_t(w) * size_t(h);
    if (file.size() < data + texels * size_t(channels))
        return {};
    std::string rgba(texels * 4, '\xff');
    for (size_t i = 0; i < texels; ++i) {
        const char* in = file.data() + data + i * size_t(channels);
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + size_t(c)] = in[channels >= 3 ? c : 0];
        if (channels == 4)
            rgba[i * 4 + 3] = in[3];
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return rgba;
}

class ImageReaderFixture : public FS::Test::PakSetFixture {
protected:
    void SetUp() override
    {
        PakSetFixture::SetUp();
        // Tables of refusals repeat one message format many times in a row.
        Cvar::SetValue("logs.suppression.enabled", "0");
        Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
        tree.MakeDir("work");
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.suppression.enabled", "1");
        PakSetFixture::TearDown();
    }

    [[nodiscard]] std::string Work(const std::string& name) const { return tree.Path("work/" + name); }
    [[nodiscard]] std::string ReadWork(const std::string& name) const { return tree.Read("work/" + name); }
    void WriteWork(const std::string& name, const std::string& contents) const { tree.Write("work/" + name, contents); }

    // Runs a shell command in the work folder; a failure fails the test with its output.
    void Shell(const std::string& command) const
    {
        int status = -1;
        std::string output
            = FS::Test::RunCommand("cd " + FS::Test::Quote(tree.Path("work")) + " && " + command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << "\n" << output;
    }
    // Runs a Pillow program with the work folder as its current directory.
    void Python(const std::string& program) const
    {
        WriteWork("program.py", program);
        Shell(std::string(kPython) + " program.py");
    }
    // The RGBA bytes of an image as ImageMagick decodes it, top row first (without
    // -auto-orient it keeps a TGA's rows in file order).
    [[nodiscard]] std::string ConvertRgba(const std::string& name) const
    {
        std::string output = name + ".rgba";
        Shell(std::string(kConvert) + " " + FS::Test::Quote(name)
            + " -auto-orient -depth 8 rgba:" + FS::Test::Quote(output));
        return ReadWork(output);
    }

    // A copy of a work file with bytes replaced at offset.
    void Patch(const std::string& from, const std::string& to, size_t offset, const std::string& bytes) const
    {
        std::string contents = ReadWork(from);
        contents.replace(offset, bytes.size(), bytes);
        WriteWork(to, contents);
    }

    // Zips the work files (package path, work name) into pkg/<name>_1.pk3 and loads it after the
    // packages loaded before.
    void LoadPackage(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::string stage = "stage/" + name;
        tree.MakeDir(stage);
        for (const auto& [path, work] : members)
            tree.Write(stage + "/" + path, ReadWork(work));
        std::string archive = tree.Path("pkg/" + name + "_1.pk3");
        ASSERT_TRUE(FS::Test::MakeZip(archive, tree.Path(stage)));
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, name), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    }

    // Packages the work files that the rows name (row.file) under their own names.
    template <typename Rows>
    void LoadFilesOf(const std::string& name, const Rows& rows)
    {
        std::vector<std::pair<std::string, std::string>> members;
        for (const auto& row : rows)
            members.emplace_back(row.file, row.file);
        LoadPackage(name, members);
    }

    // How a reader refuses a file: a warning after which it returns, or a drop.
    enum class Refusal { Warning, Drop };
    struct RefusedFile {
        std::string file; // a work file, packaged under the same path
        std::string message; // the whole drop text, or a part of the logged warning
    };

    // Packages the files together and reads each: every one must be refused with its message,
    // leaving no pixels and the caller's parameters as they were.
    void ExpectRefusals(imageReader_t reader, Refusal refusal, const std::vector<RefusedFile>& files)
    {
        LoadFilesOf("refusals", files);
        for (const RefusedFile& row : files) {
            SCOPED_TRACE(row.file);
            Loaded image;
            std::string drop;
            Read(reader, row.file, image, 255, &drop);
            if (refusal == Refusal::Drop)
                EXPECT_EQ(drop, row.message);
            else
                EXPECT_THAT(image.log, testing::HasSubstr(row.message));
            EXPECT_EQ(image.pic[0], nullptr);
            EXPECT_EQ(image.parameters.bits, 0);
        }
    }

    // Loads one package of the game data alone; the paths in it that end in the extension.
    [[nodiscard]] static std::vector<std::string> LoadGameData(const char* pak, const char* extension)
    {
        FS::PakPath::ClearPaks();
        FS::PakPath::LoadPak(FS::Test::ZipPak(pak, "corpus", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        std::vector<std::string> names;
        for (const auto& [name, entry] : FS::fileMap) {
            if (name.ends_with(extension))
                names.push_back(name);
        }
        return names;
    }

    // Calls the reader on a package path; a drop's message lands in drop.
    static void Read(imageReader_t reader, const std::string& path, Loaded& result, uint8_t alphaByte = 255,
        std::string* drop = nullptr)
    {
        CaptureTarget capture;
        std::string message = Sys::detail::DropMessage([&] {
            reader(path.c_str(), result.pic.data(), &result.width, &result.height, &result.layers, &result.mips,
                &result.parameters, alphaByte);
        });
        result.log = capture.Text();
        if (drop)
            *drop = message;
        else
            EXPECT_EQ(message, "") << path;
    }
};

} // namespace ImageTest
