// One CPU-runtime launch of the image kernel over the window's pixels, against memset of the same bytes, and launches
// over its first rows of blocks alone: run on one core and on more, they show where sharing a launch pays.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "expected/kernels.h"

namespace
{

const size_t image_bytes = expected::image_bytes;

void launch(benchmark::State &state)
{
    uint8_t *image_d = nullptr;
    if (cudaMalloc(&image_d, image_bytes) != cudaSuccess)
    {
        state.SkipWithError("cudaMalloc failed");
        return;
    }
    for (auto _ : state)
    {
        test_image<<<image_grid, image_block>>>(image_d);
        cudaDeviceSynchronize();
        benchmark::DoNotOptimize(image_d[image_bytes - 1]);
    }
    if (cudaGetLastError() != cudaSuccess)
        state.SkipWithError("launch failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image_bytes));
}
BENCHMARK(launch)->UseRealTime()->Repetitions(5);

void launch_rows(benchmark::State &state)
{
    uint8_t *image_d = nullptr;
    if (cudaMalloc(&image_d, image_bytes) != cudaSuccess)
    {
        state.SkipWithError("cudaMalloc failed");
        return;
    }
    const dim3 grid(image_grid.x, unsigned(state.range(0)));
    for (auto _ : state)
    {
        test_image<<<grid, image_block>>>(image_d);
        cudaDeviceSynchronize();
        benchmark::DoNotOptimize(image_d[0]);
    }
    if (cudaGetLastError() != cudaSuccess)
        state.SkipWithError("launch failed");
}
BENCHMARK(launch_rows)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->UseRealTime()->Repetitions(5);

void memset_image(benchmark::State &state)
{
    std::vector<uint8_t> image(image_bytes);
    for (auto _ : state)
    {
        std::memset(image.data(), 0xff, image.size());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image_bytes));
}
BENCHMARK(memset_image)->UseRealTime()->Repetitions(5);

// Keeps each benchmark's median time per iteration, to print their ratio after the table.
class Reporter : public benchmark::ConsoleReporter
{
public:
    Reporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.aggregate_name == "median")
                nanoseconds[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double l = reporter.nanoseconds["launch"];
    const double m = reporter.nanoseconds["memset_image"];
    // The table above goes through std::cout; so do these lines, to stay in order.
    if (l > 0 && m > 0)
        std::cout << "launch launch_us " << l / 1000 << "\nlaunch memset_us " << m / 1000 << "\nlaunch ratio " << l / m
                  << " (launch / memset of " << image_bytes << " bytes, medians)\n";
    for (const char *rows : {"1", "2", "5", "10"})
        if (const double r = reporter.nanoseconds[std::string("launch_rows/") + rows]; r > 0)
            std::cout << "launch rows_" << rows << "_us " << r / 1000 << " (" << rows << " of " << image_grid.y
                      << " rows of blocks)\n";
    std::cout << std::flush;
    benchmark::Shutdown();
    return 0;
}
