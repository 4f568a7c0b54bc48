// The share path helpers, per call, on a typical share path. They are the
// inner step of every per-entry loop of the library.
#include <string>

#include <benchmark/benchmark.h>
#include <velk/indexutils.h>

namespace {

const std::string kPath = "/share0042/2010/summer/trip";
const std::string kLocation = "/volume1/share0042";
const std::string kParent = "/share0042/2010";

// DoNotOptimize keeps the compiler from dropping a call whose result is not used otherwise.
void shareName(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(VELKIndexUtils::getShareName(kPath));
    }
}

void folderPath(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(VELKIndexUtils::getFolderPath(kPath));
    }
}

// Times both calls together, the way a disk path is put together from a share's location. The
// folderPath figure shows how much of it is the inner call.
void diskPath(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            VELKIndexUtils::appendPath(kLocation, VELKIndexUtils::getFolderPath(kPath)));
    }
}

// kPath lies two levels below kParent, so the pair is a real match and not one that differs early.
void subPathTest(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(VELKIndexUtils::IsEqualOrSubPath(kPath, kParent));
    }
}

// The initializer registers the benchmarks before main starts.
const bool registered = [] {
    benchmark::RegisterBenchmark("path/getShareName", &shareName);
    benchmark::RegisterBenchmark("path/getFolderPath", &folderPath);
    benchmark::RegisterBenchmark("path/appendPath+getFolderPath", &diskPath);
    benchmark::RegisterBenchmark("path/IsEqualOrSubPath", &subPathTest);
    return true;
}();

}  // namespace
