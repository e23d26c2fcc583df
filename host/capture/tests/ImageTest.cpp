/*
 * Checks the resampler and frame encoder against independent references. The portable kernel's
 * output is the reference for the vector kernels and the threaded split, and a one-call
 * resize-then-encode is the reference for the pipelined scaleToJpeg. ImageMagick supplies the
 * Lanczos reference, and its identify reads back size and quality. libjpeg's decoder and PSNR
 * judge the encoded picture. Every input comes from makeScene, whose padding byte is non-zero, so
 * outputs that depend on it show up as mismatches.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "CaptureService.h"
#include "TestImages.h"
#include "image/JpegEncoder.h"
#include "image/Resampler.h"
#include "image/ScaledJpeg.h"

using namespace solva::capture;
using namespace solva::capture::testing;

namespace {

// Compares two BGRX images on colour bytes only, skipping every fourth byte; differing sizes
// return false before any row is read.
bool sameBytes(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        // The padding byte of each pixel is not part of the picture.
        for (std::uint32_t x = 0; x < a.width() * 4; ++x)
            if (x % 4 != 3 && a.view().row(y)[x] != b.view().row(y)[x]) return false;
    }
    return true;
}

// Collects everything the command writes to standard output in 256-byte pieces and drops its exit
// status; if popen fails the result is empty, which shows up as a mismatch rather than an
// exception.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        pclose(pipe);
    }
    return output;
}

// Scratch directory named after this process id, created on construction and removed with its
// contents on destruction.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("solva-image-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A CaptureError becomes an exception carrying its text; a frame must be labelled image/jpeg
// before its base64 payload is turned back into raw JPEG bytes.
std::vector<std::uint8_t> frameBytes(const FrameResult& result) {
    const auto* frame = std::get_if<CapturedFrame>(&result);
    if (!frame) throw std::runtime_error(std::get<CaptureError>(result).text);
    EXPECT_EQ(frame->mime, "image/jpeg");
    return base64Decode(frame->base64);
}

}  // namespace

TEST(Resampler, VectorKernelsAndThreadsGiveTheSameBytesAsThePortableKernels) {
    // With only the portable kernel available there is nothing to compare it against.
    if (std::string(bestKernelName()) == "portable") GTEST_SKIP() << "this CPU has no AVX2";
    struct Case {
        Size from, to;
    };
    // Covers odd sizes, reductions to tiny or single-row targets, an enlargement (10x10 to 25x23)
    // and the two cases marked below; each runs with both filters.
    const Case cases[] = {
        {{997, 533}, {611, 327}},  {{1920, 1080}, {1280, 720}}, {{64, 48}, {37, 29}},   {{33, 9}, {17, 3}},
        {{7, 5}, {3, 2}},           {{5, 40}, {2, 13}},           {{10, 10}, {25, 23}}, {{300, 1}, {100, 1}},
        // same size (odd window starts), and a reduction with windows wider than any unrolled length
        {{61, 21}, {61, 21}},      {{1000, 60}, {90, 7}},
    };
    for (const Filter filter : {Filter::Lanczos3, Filter::Box}) {
        for (const Case& c : cases) {
            const Image source = makeScene(c.from.width, c.from.height);
            // The options pair is a thread count and a kernel choice; the single-threaded portable
            // result is the reference that the other three must match byte for byte.
            const Image portable = resize(source.view(), c.to, filter, {1, KernelChoice::Portable});
            const Image avx2 = resize(source.view(), c.to, filter, {1, KernelChoice::Avx2});
            const Image best = resize(source.view(), c.to, filter, {1, KernelChoice::Best});  // AVX-512 where present
            const Image split = resize(source.view(), c.to, filter, {2, KernelChoice::Best});
            EXPECT_TRUE(sameBytes(portable, avx2)) << c.from.width << "x" << c.from.height;
            EXPECT_TRUE(sameBytes(portable, best)) << c.from.width << "x" << c.from.height;
            EXPECT_TRUE(sameBytes(portable, split)) << c.from.width << "x" << c.from.height;
        }
    }
}

TEST(Resampler, ThePipelinedFrameIsTheJpegOfTheScaledImage) {
    // Bands of 16 rows, at most 8 in flight: one band, a short last band, and more bands than the ring holds.
    const std::pair<Size, Size> cases[] = {
        {{1920, 1080}, {1280, 720}}, {{640, 30}, {320, 15}}, {{333, 200}, {211, 137}}, {{50, 900}, {20, 401}}, {{9, 9}, {4, 1}},
    };
    for (const auto& [from, to] : cases) {
        const Image source = makeScene(from.width, from.height, 3);
        for (const Filter filter : {Filter::Lanczos3, Filter::Box}) {
            // The reference resizes the whole image and encodes it at quality 88 in one call; the
            // banded scaleToJpeg must give identical JPEG bytes with one and with two threads.
            const auto whole = encodeJpeg(resize(source.view(), to, filter).view(), 88);
            ASSERT_TRUE(whole);
            for (const unsigned threads : {1u, 2u}) {
                const auto piped = scaleToJpeg(source.view(), to, filter, 88, {threads, KernelChoice::Best});
                ASSERT_TRUE(piped);
                EXPECT_TRUE(std::ranges::equal(piped->bytes(), whole->bytes()))
                    << from.width << "x" << from.height << " → " << to.width << "x" << to.height << ", " << threads;
            }
        }
    }
}

TEST(Resampler, AFlatColourStaysExactlyFlat) {
    // A uniform input must stay uniform. Because Lanczos3 has negative lobes, weights that do not
    // add up exactly, or a rounding slip, would move some of the 333x233 outputs off by one.
    Image flat(1000, 700);
    for (std::uint32_t y = 0; y < 700; ++y)
        for (std::uint32_t x = 0; x < 1000; ++x) std::memcpy(flat.mutableRow(y) + x * 4, "\x12\x80\xF0\x00", 4);
    for (const Filter filter : {Filter::Lanczos3, Filter::Box}) {
        const Rgb out = toRgb(resize(flat.view(), {333, 233}, filter).view());
        for (std::size_t i = 0; i < out.pixels.size(); i += 3)
            ASSERT_TRUE(out.pixels[i] == 0xF0 && out.pixels[i + 1] == 0x80 && out.pixels[i + 2] == 0x12) << i;
    }
}

TEST(Resampler, Lanczos3AgreesWithImageMagicksLanczos) {
    TempDir temp;
    const std::pair<Size, Size> cases[] = {{{1920, 1080}, {1280, 720}}, {{1203, 707}, {811, 477}}, {{400, 300}, {640, 480}}};
    for (const auto& [from, to] : cases) {
        const Image source = makeScene(from.width, from.height, 7);
        const auto in = (temp.path / "in.ppm").string(), out = (temp.path / "out.ppm").string();
        writePpm(in, toRgb(source.view()));
        // The trailing ! makes ImageMagick produce exactly this size instead of keeping the aspect
        // ratio; psnr returns 0 for images of different sizes.
        const std::string geometry = std::to_string(to.width) + "x" + std::to_string(to.height) + "!";
        ASSERT_EQ(std::system(("convert " + in + " -filter Lanczos -resize " + geometry + " " + out).c_str()), 0);
        const double quality = psnr(toRgb(resize(source.view(), to, Filter::Lanczos3).view()), readPpm(out));
        // At least 45 dB means a mean squared error per channel below about 2.06 (65025 / 10^4.5).
        EXPECT_GE(quality, 45.0) << from.width << "x" << from.height << " → " << geometry;
    }
}

TEST(FrameEncoding, SizesQualityAndPictureOfTheEncodedFrame) {
    TempDir temp;
    struct Case {
        Size source;
        std::uint32_t maxSide;
        const char* identified;  // width, height and the quality ImageMagick reads back
    };
    const Case cases[] = {
        {{3840, 2160}, 1920, "1920 1080 88"},
        {{3840, 2160}, 2560, "2560 1440 88"},
        {{3840, 2160}, 640, "640 360 72"},
        {{1920, 1080}, 1280, "1280 720 88"},
        {{1024, 768}, 1280, "1024 768 88"},
        {{300, 200}, 640, "300 200 72"},
    };
    for (const Case& c : cases) {
        const Image source = makeScene(c.source.width, c.source.height);
        // The cases show the rule from outside. A larger source shrinks to maxSide along its long
        // side and keeps 16:9. A source already within maxSide keeps its size (1024x768 under
        // 1280). Both 640 cases read back quality 72 instead of 88.
        const std::vector<std::uint8_t> jpeg = frameBytes(encodeFrame(source.view(), c.maxSide));
        const auto path = (temp.path / "frame.jpg").string();
        // The JPEG goes to disk only so that identify can read it; %w %h %Q print width, height
        // and estimated quality.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        EXPECT_EQ(run("identify -format '%w %h %Q' " + path), c.identified);
        // The picture itself: the scaled source within JPEG's loss on noisy detail (about 26 dB here);
        // swapped channels or a shifted picture land near 10 dB.
        const ScalePlan plan = planScale(c.source, c.maxSide);
        // Rebuilds the expected picture the way planScale chose: the source itself for Keep,
        // otherwise a resize, using Box for any method other than Lanczos3.
        const Image expected = plan.method == ScaleMethod::Keep ? source
                               : resize(source.view(), plan.size,
                                        plan.method == ScaleMethod::Lanczos3 ? Filter::Lanczos3 : Filter::Box);
        EXPECT_GE(psnr(decodeJpeg(jpeg), toRgb(expected.view())), 24.0) << c.identified;
    }
}

TEST(FrameEncoding, ThePaddingByteNeverReachesThePicture) {
    // b differs from a only in the padding byte, 0xFF instead of the scene's 0x5A. At 640 the
    // 800x600 frame is scaled down, and at 1280 it keeps its size, as the 1024x768 case shows. So
    // both paths must ignore that byte.
    Image a = makeScene(800, 600), b = makeScene(800, 600);
    for (std::uint32_t y = 0; y < 600; ++y)
        for (std::uint32_t x = 0; x < 800; ++x) b.mutableRow(y)[x * 4 + 3] = 0xFF;
    for (const std::uint32_t side : {640u, 1280u}) {
        // std::get throws if encoding returned a CaptureError, which fails the test.
        const CapturedFrame first = std::get<CapturedFrame>(encodeFrame(a.view(), side));
        const CapturedFrame second = std::get<CapturedFrame>(encodeFrame(b.view(), side));
        EXPECT_EQ(first.base64, second.base64) << side;
    }
}
