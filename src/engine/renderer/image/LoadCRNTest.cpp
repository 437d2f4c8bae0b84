/*
 * Checks LoadCRN against a fake decoder whose answers each test sets: the format bits, the block
 * sizes, the pointer layout of a cube map and the warning for each kind of failure. Load runs the
 * reader once and gathers pointers, sizes, parameters and log in a Loaded, while the fake records
 * each unpack call for comparison. The last test goes through LoadCRNFile and the shipped decoder
 * instead.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/detail/CrnDecoder.h"
#include "engine/renderer/image/testing/FakeCrnDecoder.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::FakeCrnDecoder;
using ImageTest::Loaded;
using testing::HasSubstr;

class LoadCRNTest : public ImageTest::ImageReaderFixture {
protected:
    // Runs LoadCRN over a few bytes with the decoder; the log lands in result.log.
    static bool Load(FakeCrnDecoder& decoder, Loaded& result)
    {
        // LoadCRN does not look at these bytes itself but only hands them to the decoder, so their
        // content is of no account here.
        const uint8_t bytes[4] = {'H', 'x', 0, 0};
        CaptureTarget capture;
        // The return value is passed on, because a failed load can still leave a block in pic[0].
        bool loaded = LoadCRN("test.crn", bytes, decoder, result.pic.data(), &result.width, &result.height,
            &result.layers, &result.mips, &result.parameters);
        result.log = capture.Text();
        return loaded;
    }
};

TEST_F(LoadCRNTest, FormatsAddTheirBits)
{
    struct Case {
        CrnFormat format;
        int32_t bit;
        size_t blockBytes;
    };
    const Case cases[] = {
        {CrnFormat::DXT1, IMAGE_DXT1, 8},
        {CrnFormat::DXT3, IMAGE_DXT3, 16},
        {CrnFormat::DXT5, IMAGE_DXT5, 16},
        {CrnFormat::DXN_XY, IMAGE_RGTC2, 16},
        {CrnFormat::DXT5A, IMAGE_RGTC1, 8},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(int(row.format));
        FakeCrnDecoder decoder;
        // The values are width, height, levels, faces and format.
        decoder.texture = CrnTextureInfo {32, 8, 1, 1, uint32_t(row.format)};
        Loaded image;
        // A bit set beforehand shows that the reader adds its format bit and does not overwrite
        // the caller's.
        image.parameters.bits = IMAGE_NO_PICMIP;
        ASSERT_TRUE(Load(decoder, image));
        EXPECT_EQ(image.parameters.bits, IMAGE_NO_PICMIP | row.bit);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 8);
        EXPECT_EQ(image.mips, 1);
        // A plain image reports 0 layers, not 1, although the decoder counts one face.
        EXPECT_EQ(image.layers, 0);
        ASSERT_EQ(decoder.calls.size(), 1u);
        // 32 × 8 texels are 8 × 2 blocks: DXT1 gives rows of 64 bytes and a face of 128, DXT5
        // twice as much.
        EXPECT_EQ(decoder.calls[0].rowPitch, 8 * row.blockBytes);
        EXPECT_EQ(decoder.calls[0].faceBytes, 8 * 2 * row.blockBytes);
    }
}

TEST_F(LoadCRNTest, UnsupportedFormatsAreNamed)
{
    struct Case {
        uint32_t format;
        const char* name;
    };
    // Three formats that have a name but no image bit, and a number beyond the table of names.
    const Case cases[] = {
        {uint32_t(CrnFormat::DXN_YX), "cCRNFmtDXN_YX"},
        {uint32_t(CrnFormat::DXT5_CCxY), "cCRNFmtDXT5_CCxY"},
        {uint32_t(CrnFormat::ETC2AS), "cCRNFmtETC2AS"},
        {99, "unknown (99)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeCrnDecoder decoder;
        decoder.texture = CrnTextureInfo {16, 16, 1, 1, row.format};
        Loaded image;
        EXPECT_FALSE(Load(decoder, image));
        EXPECT_THAT(
            image.log, HasSubstr(std::string("CRN image 'test.crn' has unsupported format '") + row.name + "'"));
        EXPECT_EQ(image.parameters.bits, 0);
        // The refusal must come before any level is unpacked.
        EXPECT_TRUE(decoder.calls.empty());
    }
}

// Six faces of 16 × 4 in DXT1, five levels: 4 × 1 blocks, then 2 × 1, then one block each,
// pointer L × 6 + f at face f of level L, all in one block.
TEST_F(LoadCRNTest, CubeMapLevelsAndPointers)
{
    FakeCrnDecoder decoder;
    decoder.texture = CrnTextureInfo {16, 4, 5, 6, uint32_t(CrnFormat::DXT1)};
    Loaded image;
    ASSERT_TRUE(Load(decoder, image));
    EXPECT_EQ(image.layers, 6);
    EXPECT_EQ(image.mips, 5);
    // Blocks times 8 bytes: 4, 2, 1, 1 and 1. The last two levels have a height that shifts to 0
    // and still take a full block.
    const uint32_t faceBytes[] = {32, 16, 8, 8, 8};
    ASSERT_EQ(decoder.calls.size(), 5u);
    size_t offset = 0;
    for (uint32_t level = 0; level < 5; ++level) {
        EXPECT_EQ(decoder.calls[level].level, level);
        EXPECT_EQ(decoder.calls[level].faceBytes, faceBytes[level]);
        for (uint32_t face = 0; face < 6; ++face) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
            size_t pointer = level * 6 + face;
            // Faces lie back to back within a level and levels follow each other, so level 1
            // starts at 6 × 32 = 192 bytes.
            EXPECT_EQ(image.pic[pointer], image.pic[0] + offset);
            // The expected fill differs for each face and level, 0x23 for face 3 of level 2, so
            // swapped or overlapping faces would show up.
            EXPECT_EQ(image.Texels(pointer, faceBytes[level]), std::string(faceBytes[level], char(level * 16 + face)));
            offset += faceBytes[level];
        }
    }
}

// Each failure warns and reports failure; LoadCRN's block, if any, is the caller's to free.
TEST_F(LoadCRNTest, FailuresWarn)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each changes one
        // answer of an otherwise valid decoder.
        void (*setUp)(FakeCrnDecoder&);
        const char* message;
    };
    // Three levels, so that failures at level 1 and level 2 come after others have succeeded.
    const CrnTextureInfo dxt5 {64, 64, 3, 1, uint32_t(CrnFormat::DXT5)};
    // 17 levels is one more than the pointer array holds. Two faces would fit in it, but are
    // neither a plain image nor a cube map.
    const Case cases[] = {
        {"header", [](FakeCrnDecoder& d) { d.validHeader = false; }, "CRN image 'test.crn' has an invalid header"},
        {"no info", [](FakeCrnDecoder& d) { d.texture.reset(); }, "CRN image 'test.crn' has bad texture info"},
        {"17 levels", [](FakeCrnDecoder& d) { d.texture->levels = 17; }, "CRN image 'test.crn' has bad texture info"},
        {"7 faces", [](FakeCrnDecoder& d) { d.texture->faces = 7; }, "CRN image 'test.crn' has bad texture info"},
        {"2 faces", [](FakeCrnDecoder& d) { d.texture->faces = 2; }, "CRN image 'test.crn' has bad texture info"},
        {"level info", [](FakeCrnDecoder& d) { d.badLevelInfo = 2; }, "CRN image 'test.crn' has bad info on level '2'"},
        {"context", [](FakeCrnDecoder& d) { d.noContext = true; }, "CRN image 'test.crn' has bad data"},
        {"unpack", [](FakeCrnDecoder& d) { d.unpackFails = 1; }, "CRN image 'test.crn' has bad level '1'"},
        {"throws", [](FakeCrnDecoder& d) { d.unpackThrows = 2; },
            "CRN image 'test.crn' decompression failure for level '2': corrupt block"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakeCrnDecoder decoder;
        decoder.texture = dxt5;
        // Applied to a fresh decoder in each round, so one failure cannot carry over into the
        // next.
        row.setUp(decoder);
        Loaded image;
        EXPECT_FALSE(Load(decoder, image));
        EXPECT_THAT(image.log, HasSubstr(row.message));
        EXPECT_EQ(image.parameters.bits, 0);
        // Refusals before unpacking leave the pointers alone; after, the block waits to be freed.
        bool unpacking = decoder.unpackFails || decoder.unpackThrows;
        EXPECT_EQ(image.pic[0] != nullptr, unpacking);
        // With one face, pic[1] belongs to level 1. It is set just before that level is unpacked,
        // so it is there even when level 1 itself fails.
        EXPECT_EQ(image.pic[1] != nullptr, unpacking);
    }
}

// The shipped decoder has no knowledge of the format: every file is refused.
TEST_F(LoadCRNTest, ShippedDecoderRefusesEveryFile)
{
    // The explicit length keeps the zero bytes, at the first of which a string built from the
    // literal alone would end.
    WriteWork("any.crn", std::string("Hx\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) + std::string(200, '\x11'));
    LoadPackage("crn", {{"any.crn", "any.crn"}});
    Loaded image;
    Read(LoadCRNFile, "any.crn", image);
    EXPECT_THAT(image.log, HasSubstr("CRN image 'any.crn' has an invalid header"));
    // The header is refused before anything is allocated, so there is no block to release.
    EXPECT_EQ(image.pic[0], nullptr);
}

} // namespace
