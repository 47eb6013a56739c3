// The firmware image's container check (app/image/gbl_image.h) on a 16 MiB container, the largest
// image the updater takes: the walk over the tags plus the CRC-32 of every byte, and the CRC
// alone for comparison. Target: well under 50 ms for the check.

#include "app/image/firmware_image.h"
#include "app/image/gbl_image.h"
#include "tools/gbl-make/gbl_writer.h"

#include <benchmark/benchmark.h>

namespace {

const std::string &Image16MiB()
{
    static const std::string image = [] {
        gblmake::ImageSpec want;
        want.program_bytes = std::size_t(flashwright::MaxFirmwareImageSize) - 4096;
        want.chunk = 64 * 1024;
        return gblmake::image(want);
    }();
    return image;
}

void BM_CheckGblImage16MiB(benchmark::State &state)
{
    const std::string &image = Image16MiB();
    for (auto _ : state) {
        const flashwright::TGblImage g = flashwright::CheckGblImage(image.data(), qint64(image.size()));
        if (!g.Sound())
            state.SkipWithError("the container is not sound");
        benchmark::DoNotOptimize(g.ComputedCrc);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.size()));
}
BENCHMARK(BM_CheckGblImage16MiB)->Unit(benchmark::kMillisecond);

void BM_Crc32_16MiB(benchmark::State &state)
{
    const std::string &image = Image16MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(flashwright::GblCrc32(image.data(), qint64(image.size())));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.size()));
}
BENCHMARK(BM_Crc32_16MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
