// Raw sector encoding speed: sync, header, EDC and both parities of Mode 1
// and Mode 2 Form 1 sectors, in bytes of raw sectors a second on one core,
// beside a memcpy of the same bytes. At least 1.5 GB/s in a Release build:
// a 74-minute disc (333,000 sectors, 783 MB) in about half a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/device/sector_format.h"

namespace {

constexpr uint32_t kSectors = 64;  // one writer buffer's worth and a little more

void EncodeRaw(benchmark::State& state, SectorType type) {
    std::vector<uint8_t> raw(kSectors * kRawSectorSize);
    std::mt19937 rng(1);
    for (auto& b : raw) b = uint8_t(rng());
    uint32_t address = 150;
    for (auto _ : state) {
        SectEncodeRaw(raw.data(), type, kSectors, address, kSectEncode);
        address += kSectors;
        benchmark::DoNotOptimize(raw.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectors * int64_t(kRawSectorSize));
}

void BM_EncodeMode1(benchmark::State& state) { EncodeRaw(state, kSectorMode1Raw); }
void BM_EncodeForm1(benchmark::State& state) { EncodeRaw(state, kSectorForm1Raw); }

// The same bytes copied once, buffer to buffer.
void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from(kSectors * kRawSectorSize, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSectors * int64_t(kRawSectorSize));
}

BENCHMARK(BM_EncodeMode1);
BENCHMARK(BM_EncodeForm1);
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
