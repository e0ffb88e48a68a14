// Our decoders and the headless host against pictures that ImageMagick and
// giflib's gifbuild make, and against giflib's and stb_image's decodings.
#include <fcntl.h>
#include <gif_lib.h>
#include <stb/stb_image.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "ViewerTestUtil.h"
#include "tw/platform/gfx/Png.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/viewers/BmpDecoder.h"
#include "tw/viewers/GifDecoder.h"

namespace tw::viewers::testing {
namespace {

namespace gfx = tw::platform::gfx;

// ImageMagick convert's arguments by file name; "OUT" is replaced by the file's path.
const std::vector<std::pair<std::string, std::string>> kMagickGifs = {
    {"two.gif", "-size 37x23 gradient:red-blue -colors 2 OUT"},
    {"sixteen.gif", "-size 37x23 gradient:red-blue -colors 16 OUT"},
    {"full.gif", "-seed 3 -size 61x47 plasma:fractal -colors 256 OUT"},
    {"interlaced.gif", "-seed 4 -size 50x41 plasma:fractal -colors 64 -interlace GIF OUT"},
    {"one.gif", "-size 1x1 xc:red OUT"},
    {"tall.gif", "-size 1x97 gradient:white-navy -colors 7 OUT"},
    {"wide.gif", "-size 97x1 gradient:white-navy -colors 5 OUT"},
    {"frames.gif",
     "-seed 5 -size 40x30 plasma:fractal -colors 32 \\( -size 40x30 gradient:blue-yellow -colors 8 \\) "
     "\\( -size 20x10 xc:green -set page +5+7 \\) -dispose none OUT"},
};
// Only the letters OUT are replaced by a path, so a prefix such as BMP2: stays in front of it and
// picks the format written. Some names matter to other code: MakeHandMadeBmps reads bmp3-4,
// bmp3-8, bmp3-24 and bmp5-24, and a name with "rle" in it is left out of the stb_image
// comparison.
const std::vector<std::pair<std::string, std::string>> kMagickBmps = {
    {"bmp2-1.bmp", "-size 33x21 gradient:red-blue -type palette -colors 2 BMP2:OUT"},
    {"bmp2-4.bmp", "-size 33x21 gradient:red-blue -type palette -colors 16 BMP2:OUT"},
    {"bmp2-8.bmp", "-seed 6 -size 33x21 plasma:fractal -type palette -colors 200 BMP2:OUT"},
    {"bmp2-24.bmp", "-seed 6 -size 33x21 plasma:fractal -type truecolor BMP2:OUT"},
    {"bmp3-1.bmp", "-size 35x22 gradient:red-blue -type palette -colors 2 -compress none BMP3:OUT"},
    {"bmp3-4.bmp", "-size 35x22 gradient:red-blue -type palette -colors 16 -compress none BMP3:OUT"},
    {"bmp3-8.bmp", "-seed 7 -size 35x22 plasma:fractal -type palette -colors 200 -compress none BMP3:OUT"},
    {"bmp3-rle8.bmp", "-seed 7 -size 35x22 plasma:fractal -type palette -colors 200 -compress RLE BMP3:OUT"},
    {"bmp3-24.bmp", "-seed 8 -size 35x22 plasma:fractal -type truecolor BMP3:OUT"},
    {"bmp3-1x1.bmp", "-size 1x1 xc:orange -type truecolor BMP3:OUT"},
    {"bmp5-24.bmp", "-seed 9 -size 31x17 plasma:fractal -type truecolor BMP:OUT"},
    {"bmp5-565.bmp", "-seed 9 -size 31x17 plasma:fractal -define bmp:subtype=RGB565 BMP:OUT"},
    {"bmp5-32.bmp", "-seed 9 -size 31x17 plasma:fractal -alpha opaque -define bmp:subtype=ARGB8888 BMP:OUT"},
};

// Pictures made once for the whole suite. ImageMagick's and gifbuild's are made once for every
// test program of the build (each test runs in its own): in a folder of the build tree named by
// what makes them, which each suite copies into its own.
class PeersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tw::testing::TempFolder;
        // The text is made on every run, even when the pictures are there already, because
        // MadeOnce derives the folder's name from it.
        const std::string gifbuild = GifbuildText();
        const std::string made = MadeOnce(gifbuild);
        ASSERT_FALSE(made.empty());
        // The suite works on copies because the tests write their own results beside the pictures,
        // and the shared folder must stay as it was made.
        for (const auto& entry : std::filesystem::directory_iterator(made))
            std::filesystem::copy_file(entry.path(), *dir_ / entry.path().filename().string());
        // This comes after the copying, since the variants are built from bitmaps read out of
        // dir_.
        MakeHandMadeBmps();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The folder of the build's prepared pictures, made now when no test program made it
    // before (the others wait for the one that makes it); empty when it could not be made.
    static std::string MadeOnce(const std::string& gifbuild) {
        // The key is the whole recipe: gifbuild's text and every name with its arguments. Changing
        // any of them gives another hash, so another folder, and stale pictures are not picked up.
        std::string what = gifbuild;
        for (const auto& list : {kMagickGifs, kMagickBmps})
            for (const auto& [name, arguments] : list) what += name + "\n" + arguments + "\n";
        const std::string folder =
            std::string(TW_PEER_PICTURES) + "/" + std::to_string(std::hash<std::string>{}(what));
        // open creates the lock file but not its parent folder, so the folder has to exist first.
        std::filesystem::create_directories(TW_PEER_PICTURES);
        // The lock is a file of its own, beside the picture folders, because those are removed and
        // renamed while it is held. O_CLOEXEC keeps the descriptor out of the commands run below,
        // which would otherwise share the lock.
        const int lock = open((std::string(TW_PEER_PICTURES) + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(lock, 0) << "no lock file in " << TW_PEER_PICTURES;
        // flock waits here while another program is making the pictures. The empty result makes
        // the assertion in SetUpTestSuite fail.
        if (lock < 0 || flock(lock, LOCK_EX) != 0) return {};
        std::string result = folder;
        // The test for the folder comes after the lock is taken, so a program that waited sees the
        // finished folder and makes nothing.
        if (!std::filesystem::exists(folder)) {
            // Made beside the folder and renamed into place, so that a run stopped half-way
            // leaves no folder that looks made.
            const std::string part = folder + ".part";
            // A stopped run may have left a partial folder under this name, and its files must not
            // be mixed with the new ones.
            std::filesystem::remove_all(part);
            std::filesystem::create_directories(part);
            // Once a command fails, ok stays false and the short circuit skips the remaining
            // commands; the folder is then not renamed, and the result is empty.
            bool ok = true;
            for (const auto& list : {kMagickGifs, kMagickBmps})
                for (const auto& [name, arguments] : list) {
                    std::string c = std::string(tw::testing::kConvert) + " " + arguments;
                    // Just the first OUT is replaced, so each argument string must hold it once,
                    // as the output name.
                    c.replace(c.find("OUT"), 3, part + "/" + name);
                    ok = ok && RunCommand(c);
                }
            WriteBytes(part + "/gifbuild.txt", Bytes(gifbuild.begin(), gifbuild.end()));
            ok = ok && RunCommand("gifbuild " + part + "/gifbuild.txt > " + part + "/gifbuild.gif");
            // The text is input only; left here it would be copied into every suite's folder with
            // the pictures.
            std::filesystem::remove(part + "/gifbuild.txt");
            std::error_code ec;
            // With an error code the rename reports failure without throwing, so the unlocking
            // below still runs. Both names share a parent folder, which lets the rename happen in
            // one step.
            if (ok) std::filesystem::rename(part, folder, ec);
            if (!ok || ec) result.clear();
        }
        flock(lock, LOCK_UN);
        close(lock);
        return result;
    }

    // gifbuild's text of a 300 x 200 picture of 256 colours: even rows one long run (KwKwK
    // codes), odd rows noise that fills the table. gifbuild writes GIF87a, as there are no
    // extensions.
    static std::string GifbuildText() {
        std::ostringstream text;
        text << "screen width 300\nscreen height 200\nscreen colors 256\nscreen background 0\nscreen map\n";
        // 7 and 13 are odd, so multiplying by them modulo 256 gives each index its own red and its
        // own green or blue value. Index 37, for example, gets 259 % 256 = 3 and 481 % 256 = 225.
        // A wrong index therefore shows up as a wrong colour.
        for (int i = 0; i < 256; ++i) text << "rgb " << i << " " << (i * 7) % 256 << " " << (i * 13) % 256 << "\n";
        text << "end\nimage\nimage bits 300 by 200 hex\n";
        // The standard fixes the sequence of mt19937 for a given seed, so the text, and with it
        // the folder's name, is the same on each run. Taking the remainder keeps it so, where a
        // library distribution could differ between implementations.
        std::mt19937 random(5);
        char hex[3];
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x) {
                // Each pixel is exactly two hex digits, as the value stays below 256; hex has room
                // for these and the closing null. Even rows repeat 03.
                std::snprintf(hex, sizeof hex, "%02x", y % 2 ? unsigned(random() % 256) : 3u);
                text << hex;
            }
            text << "\n";
        }
        return text.str();
    }

    // Variants ImageMagick does not write: top-down rows, a 108-byte header, RLE4.
    static void MakeHandMadeBmps() {
        for (const char* name : {"bmp3-24.bmp", "bmp3-8.bmp"}) {
            Bytes b = ReadBytes(*dir_ / name);
            BmpInfo info;
            ASSERT_EQ(BmpDecoder::ReadInfo(b.data(), b.size(), info), BmpStatus::kOk);
            // Rows are padded to a multiple of four bytes. At width 35, 24 bits give (840 + 31) /
            // 32 = 27 words, so 108 bytes for 105 of pixels; 8 bits give 9 words, so 36 bytes.
            std::size_t row = ((info.bitCount * info.width + 31) / 32) * 4;
            // Headers and any colour table, which is all that precedes dataOffset, are kept as
            // they are.
            Bytes flipped(b.begin(), b.begin() + info.dataOffset);
            // The source stores its bottom row first, so copying from the last stored row to the
            // first puts the top row first. With the negative height below, the picture shown is
            // unchanged.
            for (int r = info.height - 1; r >= 0; --r)
                flipped.insert(flipped.end(), b.begin() + info.dataOffset + r * row,
                               b.begin() + info.dataOffset + (r + 1) * row);
            std::int32_t negative = -info.height;
            // The height field lies 22 bytes in: 14 of file header, then the header size and the
            // width. The negative value marks the rows as top-down.
            std::memcpy(&flipped[22], &negative, 4);
            WriteBytes(*dir_ / (std::string("topdown-") + name), flipped);
        }
        Bytes v5 = ReadBytes(*dir_ / "bmp5-24.bmp");
        // The longer header has 124 bytes and the shorter one is its first 108, so the 16 bytes in
        // between are dropped and all that follows moves up.
        Bytes v4(v5.begin(), v5.begin() + 14 + 108);
        v4.insert(v4.end(), v5.begin() + 14 + 124, v5.end());
        // The header's size is a four-byte field, but 124 and 108 both fit its lowest byte, so the
        // other three stay zero.
        v4[14] = 108;
        std::uint32_t off, size = std::uint32_t(v4.size());
        std::memcpy(&off, &v4[10], 4);
        // The pixels now start 16 bytes earlier, so an offset of 138 becomes 122. Without this the
        // decoder would begin reading inside the first stored row.
        off -= 16;
        std::memcpy(&v4[10], &off, 4);
        std::memcpy(&v4[2], &size, 4);
        WriteBytes(*dir_ / "bmp4-24.bmp", v4);
        WriteBytes(*dir_ / "bmp3-rle4.bmp", Rle4Of(ReadBytes(*dir_ / "bmp3-4.bmp")));
    }

    // An RLE4 encoding of an uncompressed 4-bit bitmap: runs of alternating pixel pairs.
    static Bytes Rle4Of(const Bytes& b) {
        BmpInfo info;
        EXPECT_EQ(BmpDecoder::ReadInfo(b.data(), b.size(), info), BmpStatus::kOk);
        // At width 35 this is (140 + 31) / 32 = 5 words, so 20 bytes a row, padding included.
        std::size_t row = ((4 * info.width + 31) / 32) * 4;
        Bytes out(b.begin(), b.begin() + info.dataOffset);
        for (int r = 0; r < info.height; ++r) {
            // Two pixels share a byte, the left one in the high half: pixel 5 is the low half of
            // byte 2 of its row.
            auto px = [&](int x) {
                std::uint8_t v = b[info.dataOffset + r * row + x / 2];
                return x % 2 ? v & 0xF : v >> 4;
            };
            for (int x = 0; x < info.width;) {
                // A run alternates between a and c, starting with a. The row 1 2 1 2 3 gives count
                // 4 with byte 0x12, then count 1 with byte 0x30, where c is 0 for want of a right
                // neighbour. The count starts at 1, so it is never the 0 that introduces an
                // escape, and it stops at 255, the most one byte holds.
                int a = px(x), c = x + 1 < info.width ? px(x + 1) : 0, n = 1;
                while (x + n < info.width && n < 255 && px(x + n) == (n % 2 ? c : a)) ++n;
                out.push_back(std::uint8_t(n));
                out.push_back(std::uint8_t(a << 4 | c));
                x += n;
            }
            // Two zero bytes are the end-of-line escape, written after every row, the last one
            // too.
            out.push_back(0);
            out.push_back(0);
        }
        // Zero and one are the end-of-bitmap escape.
        out.push_back(0);
        out.push_back(1);
        out[30] = 2;  // compression RLE4
        // The encoded rows differ in length from the plain ones, so the file size at offset 2 is
        // written again.
        std::uint32_t size = std::uint32_t(out.size());
        std::memcpy(&out[2], &size, 4);
        return out;
    }

    static std::vector<std::string> Gifs() {
        std::vector<std::string> names;
        for (const auto& g : kMagickGifs) names.push_back(g.first);
        names.push_back("gifbuild.gif");
        return names;
    }
    static std::vector<std::string> Bmps() {
        std::vector<std::string> names;
        for (const auto& b : kMagickBmps) names.push_back(b.first);
        // These are the files MakeHandMadeBmps writes; both lists must be kept in step, or a test
        // reads a missing file or skips a made one.
        for (const char* n : {"topdown-bmp3-24.bmp", "topdown-bmp3-8.bmp", "bmp4-24.bmp", "bmp3-rle4.bmp"})
            names.push_back(n);
        return names;
    }

    // Shared by the tests of the suite: set before the first and deleted after the last. Files
    // written by one test remain for the next.
    static inline tw::testing::TempFolder* dir_ = nullptr;
};

// The read callback given to giflib. UserData points to the bytes and the offset of the next one;
// the offset never passes the size, so the subtraction cannot wrap. With 10 bytes, offset 8 and a
// request for 5, it copies 2 and returns 2; at the end it returns 0, which giflib sees as a short
// read.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<std::pair<const Bytes*, std::size_t>*>(gif->UserData);
    int take = int(std::min<std::size_t>(n, src->first->size() - src->second));
    std::memcpy(out, src->first->data() + src->second, take);
    src->second += take;
    return take;
}

// giflib's DGifSlurp of bytes in memory; closed with the object.
class Slurped {
public:
    // giflib keeps the address of src_, and src_ that of the caller's bytes, so both must stay in
    // place while reading. When opening fails, gif_ is null and DGifSlurp is not called.
    explicit Slurped(const Bytes& data) : src_{&data, 0} {
        int error = 0;
        gif_ = DGifOpen(&src_, ReadFromMemory, &error);
        ok_ = gif_ && DGifSlurp(gif_) == GIF_OK;
    }
    ~Slurped() {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    // To be checked before the arrow operator is used, since that returns null after a failed open
    // and a partly read picture after a failed slurp.
    bool Ok() const { return ok_; }
    const GifFileType* operator->() const { return gif_; }

private:
    std::pair<const Bytes*, std::size_t> src_;
    GifFileType* gif_ = nullptr;
    bool ok_ = false;
};

TEST_F(PeersTest, GifIndexesAndColoursEqualGiflibs) {
    for (const std::string& name : Gifs()) {
        SCOPED_TRACE(name);
        Bytes data = ReadBytes(*dir_ / name);
        GifPicture ours = GifDecoder::Decode(data.data(), data.size());
        ASSERT_EQ(ours.status, GifStatus::kOk);
        Slurped gif(data);
        ASSERT_TRUE(gif.Ok());
        EXPECT_EQ(ours.width, gif->SWidth);
        EXPECT_EQ(ours.height, gif->SHeight);
        // Asserted, not just expected, because the loop indexes both lists by giflib's count.
        ASSERT_EQ(int(ours.images.size()), gif->ImageCount);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            const GifImage& o = ours.images[i];
            EXPECT_EQ(o.left, s.ImageDesc.Left);
            EXPECT_EQ(o.top, s.ImageDesc.Top);
            ASSERT_EQ(o.width, s.ImageDesc.Width);
            ASSERT_EQ(o.height, s.ImageDesc.Height);
            EXPECT_EQ(o.rowsDone, o.height);
            // The size must match before the comparison below, which reads this many bytes from
            // giflib's raster as well.
            ASSERT_EQ(o.indexes.size(), std::size_t(o.width) * o.height);
            EXPECT_EQ(0, std::memcmp(o.indexes.data(), s.RasterBits, o.indexes.size())) << "image " << i;
            // An image's own colour table takes precedence over the screen's, as GIF defines it.
            const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
            ASSERT_NE(map, nullptr);
            // Our table holds four bytes per colour in the order blue, green, red and one more
            // that is not compared. Only the entries the file defines are checked.
            for (int c = 0; c < map->ColorCount; ++c) {
                EXPECT_EQ(o.colours[c * 4 + 2], map->Colors[c].Red);
                EXPECT_EQ(o.colours[c * 4 + 1], map->Colors[c].Green);
                EXPECT_EQ(o.colours[c * 4], map->Colors[c].Blue);
            }
        }
    }
}

// stb_image's RGB pixels of the first image (or of the bitmap).
std::vector<std::uint32_t> StbPixels(const Bytes& data, int& w, int& h) {
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds; channels receives the file's own count and
    // is not used.
    stbi_uc* px = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &channels, 3);
    std::vector<std::uint32_t> out;
    if (!px) return out;
    // Packs a pixel as 0xRRGGBB, so red 255, green 128, blue 0 becomes 0xFF8000.
    for (int i = 0; i < w * h; ++i) out.push_back((px[i * 3] << 16) | (px[i * 3 + 1] << 8) | px[i * 3 + 2]);
    stbi_image_free(px);
    return out;
}

TEST_F(PeersTest, GifAndBmpPixelsEqualStbImages) {
    for (const std::string& name : Gifs()) {
        SCOPED_TRACE(name);
        Bytes data = ReadBytes(*dir_ / name);
        GifPicture ours = GifDecoder::Decode(data.data(), data.size());
        int w = 0, h = 0;
        std::vector<std::uint32_t> stb = StbPixels(data, w, h);
        ASSERT_FALSE(stb.empty()) << stbi_failure_reason();
        // stb_image's call returns just the first image, so the later ones of frames.gif are not
        // compared here.
        const GifImage& img = ours.images[0];
        ASSERT_EQ(w, img.width);
        ASSERT_EQ(h, img.height);
        for (std::size_t i = 0; i < stb.size(); ++i) {
            // An index selects four bytes of the table; they are put together below in the packing
            // StbPixels uses.
            const std::uint8_t* c = img.colours + 4 * img.indexes[i];
            ASSERT_EQ((std::uint32_t(c[2]) << 16) | (c[1] << 8) | c[0], stb[i]) << "pixel " << i;
        }
    }
    for (const std::string& name : Bmps()) {
        if (name.find("rle") != std::string::npos) continue;  // stb_image reads no run-length bitmaps
        SCOPED_TRACE(name);
        Bytes data = ReadBytes(*dir_ / name);
        BmpPicture ours = BmpDecoder::Decode(data.data(), data.size());
        ASSERT_EQ(ours.status, BmpStatus::kOk);
        // stb_image takes the colour table of a 12-byte header two entries short.
        if (ours.info.headerSize == 12 && ours.info.bitCount <= 8) continue;
        int w = 0, h = 0;
        std::vector<std::uint32_t> stb = StbPixels(data, w, h);
        ASSERT_FALSE(stb.empty()) << stbi_failure_reason();
        ASSERT_EQ(w, ours.info.width);
        ASSERT_EQ(h, ours.info.height);
        // Compares whole vectors, so our pixels must run from the top row down with a zero top
        // byte, whichever way the file stores its rows.
        EXPECT_EQ(ours.pixels, stb);
    }
}

// The headless host draws every picture as ImageMagick decodes it, and saves the bytes gifview
// received (bmpview refuses every command).
TEST_F(PeersTest, HostDrawsLikeImageMagickAndSavesTheBytes) {
    std::vector<std::string> all = Gifs();
    for (const std::string& b : Bmps()) all.push_back(b);
    // ImageMagick's drawings of them all, made by one run: each picture flattened alone, in
    // parentheses, and written; "null:" takes what is left.
    std::string refs = tw::testing::kConvert;
    for (const std::string& name : all) {
        const std::string in = *dir_ / name;
        // Flattening on white merges all images of a GIF into one picture and leaves no
        // transparency, which gives one reference to compare with the host's single drawing.
        refs += " \\( " + in + " -background white -layers flatten -alpha off -write PNG24:" + in + ".ref.png \\)";
    }
    ASSERT_TRUE(RunCommand(refs + " null:"));
    for (const std::string& name : all) {
        SCOPED_TRACE(name);
        std::string in = *dir_ / name, ours = in + ".ours.png", ref = in + ".ref.png", saved = in + ".saved";
        // The length test guards the subtraction, which would wrap for a name shorter than the
        // ending. Only a GIF gets --save, as the other viewer would refuse it.
        const bool gif = name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0;
        ASSERT_TRUE(RunCommand(std::string(TW_VIEWHOST) + " --part 1000 " + (gif ? "--save " + saved + " " : "") + in +
                               " " + ours));
        auto a = gfx::ReadPng(ours), b = gfx::ReadPng(ref);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->Width(), b->Width());
        ASSERT_EQ(a->Height(), b->Height());
        // Differing pixels are counted, so a failure tells how far apart the drawings are and not
        // just where they first part.
        int differ = 0;
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x) differ += a->GetPixel(x, y) != b->GetPixel(x, y);
        EXPECT_EQ(differ, 0);
        if (gif) EXPECT_EQ(ReadBytes(saved), ReadBytes(in));
    }
}

// Prefix lengths to try: every one of a small file, a spread of a large one.
std::vector<std::size_t> Cuts(std::size_t size) {
    std::vector<std::size_t> cuts;
    // Up to 3000 bytes every length is tried. For 6000 the step is 4: lengths 0 to 199 one by one,
    // where the headers lie, then 1450 more, 1650 in all. The full size is left out, so each cut
    // lacks at least one byte.
    std::size_t step = size <= 3000 ? 1 : size / 1500;
    for (std::size_t n = 0; n < size; n += (n < 200 ? 1 : step)) cuts.push_back(n);
    return cuts;
}

// Every truncation decodes to a prefix of the whole picture: the rows it keeps are exact.
TEST_F(PeersTest, EveryTruncationKeepsTheRowsSoFar) {
    for (const std::string& name : Gifs()) {
        SCOPED_TRACE(name);
        Bytes data = ReadBytes(*dir_ / name);
        GifPicture whole = GifDecoder::Decode(data.data(), data.size());
        for (std::size_t n : Cuts(data.size())) {
            // The prefix gets a buffer of its own, so a read past the cut does not quietly find
            // the rest of the picture.
            Bytes cut(data.begin(), data.begin() + n);
            GifPicture p = GifDecoder::Decode(cut.data(), cut.size());
            // Even a file lacking only its last byte must not be reported as complete.
            ASSERT_NE(p.status, GifStatus::kOk) << n;
            ASSERT_LE(p.images.size(), whole.images.size());
            for (std::size_t i = 0; i < p.images.size(); ++i) {
                const GifImage& a = p.images[i];
                const GifImage& b = whole.images[i];
                ASSERT_LE(a.rowsDone, b.rowsDone);
                for (std::uint32_t r = 0; r < a.rowsDone; ++r) {
                    // Rows are counted in the order they are stored, and GifRowOrder turns that
                    // into the row of the picture. In an interlaced image the second stored row is
                    // row 8, so the finished rows are not one block and are compared singly.
                    std::size_t row = std::size_t(GifRowOrder(r, a.height, a.interlaced)) * a.width;
                    ASSERT_EQ(0, std::memcmp(&a.indexes[row], &b.indexes[row], a.width)) << n << " row " << r;
                }
            }
        }
    }
    for (const std::string& name : Bmps()) {
        SCOPED_TRACE(name);
        Bytes data = ReadBytes(*dir_ / name);
        BmpPicture whole = BmpDecoder::Decode(data.data(), data.size());
        for (std::size_t n : Cuts(data.size())) {
            Bytes cut(data.begin(), data.begin() + n);
            BmpPicture p = BmpDecoder::Decode(cut.data(), cut.size());
            // With no rows there is nothing to compare, and the indexing below needs pixels to
            // exist.
            if (p.rowCount == 0) continue;
            // A cut can spare every row and lose only what follows them, such as an end marker, so
            // another status is accepted when all rows are there.
            ASSERT_TRUE(p.status == BmpStatus::kTruncated || p.rowCount == std::uint32_t(p.info.height)) << n;
            // Finished bitmap rows form one block starting at firstRow. It need not be 0: a
            // bottom-up file yields the lowest rows first.
            std::size_t w = std::size_t(p.info.width);
            ASSERT_EQ(0, std::memcmp(&p.pixels[p.firstRow * w], &whole.pixels[p.firstRow * w],
                                     p.rowCount * w * 4)) << n;
        }
    }
}

// Pictures whose encoding the test chooses: early clears, a full table kept without a
// clear, every code size; each decodes to exactly the indexes encoded, as giflib agrees.
TEST(GifEncodingsTest, ClearsFullTablesAndCodeSizes) {
    std::mt19937 random(11);
    // Noise keeps making new strings: at code size 8 almost every pixel adds a table entry, so
    // 30000 pixels go well past the 4096 codes GIF allows. Without noise the picture consists of
    // long runs.
    struct Case {
        int width, height;
        GifEncoding e;
        bool noise;
    } cases[] = {
        {64, 64, {.codeSize = 8, .clearEvery = 3}, true},
        {64, 64, {.codeSize = 8, .clearEvery = 1}, false},
        {200, 150, {.codeSize = 8, .clearWhenFull = false}, true},
        {200, 150, {.codeSize = 2, .clearWhenFull = false}, true},
        {31, 17, {.codeSize = 2}, true},
        {31, 17, {.codeSize = 5, .interlaced = true}, true},
        {500, 3, {.codeSize = 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " size " << c.e.codeSize << " clear "
                                          << c.e.clearEvery << " full " << c.e.clearWhenFull);
        Bytes idx(std::size_t(c.width) * c.height);
        // Values stay below 2 to the power of codeSize, the range a code size can express. Without
        // noise they change every 97 pixels: 500 x 3 at code size 4 ends with 1499 / 97 = 15, so
        // all 16 values occur.
        for (std::size_t i = 0; i < idx.size(); ++i)
            idx[i] = std::uint8_t(c.noise ? random() % (1u << c.e.codeSize) : (i / 97) % (1u << c.e.codeSize));
        Bytes gif = EncodeGif(c.width, c.height, idx, c.e);
        GifPicture p = GifDecoder::Decode(gif.data(), gif.size());
        ASSERT_EQ(p.status, GifStatus::kOk);
        ASSERT_EQ(p.images.size(), 1u);
        EXPECT_EQ(std::vector<std::uint8_t>(p.images[0].indexes.begin(), p.images[0].indexes.end()), idx);
        EXPECT_EQ(p.images[0].rowsDone, std::uint32_t(c.height));
        Slurped g(gif);
        ASSERT_TRUE(g.Ok());
        // The encoder is the test's own, so giflib's reading shows that the stream is valid GIF
        // and not merely something our decoder happens to agree with.
        EXPECT_EQ(0, std::memcmp(g->SavedImages[0].RasterBits, idx.data(), idx.size()));
    }
}

}  // namespace
}  // namespace tw::viewers::testing
