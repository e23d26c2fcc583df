// One frame end to end (capture of display-0, scale, JPEG, base64) at each accepted longest side,
// plus the stages on their own. Runs on $DISPLAY; host/bench/run sets up the screens.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "CaptureService.h"
#include "core/Base64.h"
#include "image/JpegEncoder.h"
#include "image/Resampler.h"
#include "image/ScaledJpeg.h"

using namespace solva::capture;

namespace {

// One facility is created on first use and shared by every benchmark, so its setup cost is paid
// once and not measured.
std::shared_ptr<CaptureFacility> facility() {
    static std::shared_ptr<CaptureFacility> shared = createCaptureFacility();
    return shared;
}

// Aborts the whole run when the display list cannot be read or is empty, since each benchmark
// needs a display.
DisplayInfo firstDisplay() {
    const auto displays = facility()->displays();
    if (!displays || displays->empty()) std::abort();
    return displays->front();
}

// Times the full captureFrame path through CaptureService for display-0, with the longest side
// taken from the benchmark argument. A failed frame marks the run with an error.
void Frame(benchmark::State& state) {
    CaptureService service(facility());
    const auto maxSide = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        FrameResult result = service.captureFrame("display", "display-0", maxSide);
        if (!std::holds_alternative<CapturedFrame>(result)) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(result);
    }
    // The label shows the display size and the requested side, for example 1920x1080->640.
    const DisplayInfo display = firstDisplay();
    state.SetLabel(std::to_string(display.width) + "x" + std::to_string(display.height) + "->" +
                   std::to_string(maxSide));
}

// Times the raw grab alone; the display is looked up once, before the loop.
void Grab(benchmark::State& state) {
    const DisplayInfo display = firstDisplay();
    for (auto _ : state) {
        auto image = facility()->captureDisplay(display);
        benchmark::DoNotOptimize(image);
    }
}

// The display look-up every frame of a display makes before its grab.
void Displays(benchmark::State& state) {
    for (auto _ : state) {
        auto displays = facility()->displays();
        benchmark::DoNotOptimize(displays);
    }
}

// The arguments are the longest side, the thread count and an index into kernels (0 portable, 1
// AVX2, 2 best). The grab and the scale plan are made once, outside the loop, so only resize is
// timed.
void Scale(benchmark::State& state) {
    const auto image = facility()->captureDisplay(firstDisplay());
    const auto maxSide = static_cast<std::uint32_t>(state.range(0));
    const ScalePlan plan = planScale({image->width(), image->height()}, maxSide);
    const auto threads = static_cast<unsigned>(state.range(1));
    const KernelChoice kernels[] = {KernelChoice::Portable, KernelChoice::Avx2, KernelChoice::Best};
    for (auto _ : state) {
        // A Thumbnail plan uses the box filter and every other plan Lanczos3, the same choice
        // ScaleTool makes.
        Image scaled = resize(image->view(), plan.size,
                              plan.method == ScaleMethod::Thumbnail ? Filter::Box : Filter::Lanczos3, {threads, kernels[state.range(2)]});
        benchmark::DoNotOptimize(scaled);
    }
}

// Scaling and encoding together, as frames are made: bands of rows scaled on `threads` threads while
// the calling thread encodes the finished ones.
void ScaleEncode(benchmark::State& state) {
    const auto image = facility()->captureDisplay(firstDisplay());
    const auto maxSide = static_cast<std::uint32_t>(state.range(0));
    const ScalePlan plan = planScale({image->width(), image->height()}, maxSide);
    const auto threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        // The JPEG quality follows the requested side through jpegQuality, and the best kernel is
        // always used.
        auto jpeg = scaleToJpeg(image->view(), plan.size,
                                plan.method == ScaleMethod::Thumbnail ? Filter::Box : Filter::Lanczos3,
                                jpegQuality(maxSide), {threads, KernelChoice::Best});
        benchmark::DoNotOptimize(jpeg);
    }
}

// The scaled image is made once with resize's default options, and the loop times JPEG encoding
// plus base64 of its bytes.
void Encode(benchmark::State& state) {
    const auto image = facility()->captureDisplay(firstDisplay());
    const auto maxSide = static_cast<std::uint32_t>(state.range(0));
    const ScalePlan plan = planScale({image->width(), image->height()}, maxSide);
    const Image scaled = resize(image->view(), plan.size, plan.method == ScaleMethod::Thumbnail ? Filter::Box : Filter::Lanczos3);
    for (auto _ : state) {
        auto jpeg = encodeJpeg(scaled.view(), jpegQuality(maxSide));
        auto text = base64Encode(jpeg->bytes());
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

// Frame and Encode run at each of the four sides. UseRealTime reports wall-clock time, which also
// counts work done on other threads.
BENCHMARK(Frame)->Arg(640)->Arg(1280)->Arg(1920)->Arg(2560)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Displays)->Unit(benchmark::kMillisecond)->UseRealTime();
// The product gives 24 runs: four sides, one or two threads, and three kernels.
BENCHMARK(Scale)
    ->ArgsProduct({{640, 1280, 1920, 2560}, {1, 2}, {0, 1, 2}})  // portable, AVX2, best
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ScaleEncode)
    ->ArgsProduct({{640, 1280, 1920, 2560}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Encode)->Arg(640)->Arg(1280)->Arg(1920)->Arg(2560)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv) {
    // The name of the best scaling kernel is recorded in the report's context.
    benchmark::AddCustomContext("scaler", bestKernelName());
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not recognise ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
