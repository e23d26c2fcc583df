#include "ScaledJpeg.h"

#include <condition_variable>
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace solva::capture {

namespace {

constexpr std::uint32_t kBandRows = 16;  // one row of 4:2:0 JPEG blocks
constexpr std::uint32_t kRingBands = 8;  // bands made but not yet encoded, at most

// Who scales which band and what the encoder has taken. Bands are claimed in order; band b lives
// in ring slot b % kRingBands, which is free again once band b - kRingBands has been encoded.
struct Bands {
    std::uint32_t count;
    std::uint32_t next = 0;     // the next band to scale
    std::uint32_t encoded = 0;  // bands already given to the encoder
    std::vector<bool> done;
    bool stop = false;
    std::mutex lock;
    std::condition_variable changed;

    explicit Bands(std::uint32_t rows) : count((rows + kBandRows - 1) / kBandRows), done(count, false) {}
    bool canClaim() const { return next < count && next < encoded + kRingBands; }
};

}  // namespace

std::optional<JpegBytes> scaleToJpeg(const ImageView& source, Size size, Filter filter, int quality,
                                     ResizeOptions options) {
    const RowScaler scaler({source.width, source.height}, size, filter, options.kernels);
    JpegWriter writer(size.width, size.height, quality);
    if (!writer.ok()) return std::nullopt;

    const std::size_t stride = std::size_t(size.width) * 4;
    Bands bands(size.height);
    const std::uint32_t slots = std::min(bands.count, kRingBands);
    const auto ring = std::make_unique_for_overwrite<std::uint8_t[]>(slots * kBandRows * stride);
    const auto slot = [&](std::uint32_t band) { return ring.get() + (band % kRingBands) * kBandRows * stride; };
    const auto rowsOf = [&](std::uint32_t band) { return std::min(size.height - band * kBandRows, kBandRows); };
    const auto scale = [&](std::uint32_t band) {
        scaler.scaleRows(source, band * kBandRows, band * kBandRows + rowsOf(band), slot(band), stride);
    };

    std::exception_ptr helperFailure;
    std::thread helper;
    if (options.threads >= 2 && bands.count >= 2) {
        helper = std::thread([&] {
            try {
                std::unique_lock guard(bands.lock);
                for (;;) {
                    bands.changed.wait(guard, [&] { return bands.stop || bands.canClaim() || bands.next >= bands.count; });
                    if (bands.stop || bands.next >= bands.count) return;
                    const std::uint32_t band = bands.next++;
                    guard.unlock();
                    scale(band);
                    guard.lock();
                    bands.done[band] = true;
                    bands.changed.notify_all();
                }
            } catch (...) {
                std::lock_guard guard(bands.lock);
                helperFailure = std::current_exception();
                bands.stop = true;
                bands.changed.notify_all();
            }
        });
    }
    const auto stopHelper = [&] {
        if (!helper.joinable()) return;
        {
            std::lock_guard guard(bands.lock);
            bands.stop = true;
        }
        bands.changed.notify_all();
        helper.join();
    };

    try {
        std::unique_lock guard(bands.lock);
        // This thread encodes each band as soon as it is ready and scales bands while it waits.
        while (bands.encoded < bands.count && !bands.stop) {
            if (bands.done[bands.encoded]) {
                const std::uint32_t band = bands.encoded;
                guard.unlock();
                writer.write(slot(band), stride, rowsOf(band));
                guard.lock();
                ++bands.encoded;
                if (!writer.ok()) break;
                bands.changed.notify_all();
            } else if (bands.canClaim()) {
                const std::uint32_t band = bands.next++;
                guard.unlock();
                scale(band);
                guard.lock();
                bands.done[band] = true;
            } else {
                bands.changed.wait(guard);
            }
        }
    } catch (...) {
        stopHelper();
        throw;
    }
    stopHelper();
    if (helperFailure) std::rethrow_exception(helperFailure);
    return writer.finish();
}

}  // namespace solva::capture
