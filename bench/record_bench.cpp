// Recording a full 74-minute Mode 1 image (332,000 sectors, 680 MB) track at
// once through the engine's exports onto the emulated Philips recorder,
// beside cp copying the same file in the same run. The emulator has no
// pacing: it takes sectors as fast as the engine hands them over, and keeps
// the written sectors in a sparse temporary file (no save file), so both
// sides read and write the same bytes once. CPU time is the whole
// process's (the engine's writer thread and the library's bus workers
// included) and, for cp, its own; maxrss_MB is the process's peak resident
// memory, which the recorded disc must not grow.
//
// The image is made in $TMPDIR (default /tmp) on the first run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/device/sector_format.h"
#include "engine/include/zor32.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"
#include "platform/hblx/emu_control.h"

namespace {

constexpr uint32_t kSectors = 332000;
constexpr double kBytes = double(kSectors) * 2048;

std::string Folder() {
    const char* t = std::getenv("TMPDIR");
    static const std::string folder = std::string(t && *t ? t : "/tmp") + "/orv-record-bench";
    return folder;
}

// Sectors whose bytes vary, so that no layer can take a shortcut on zeros.
std::string Image() {
    const std::string path = Folder() + "/74min.iso";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == uint64_t(kSectors) * 2048) return path;
    std::filesystem::create_directories(Folder());
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (uint64_t at = 0; at < uint64_t(kSectors) * 2048; at += chunk.size()) {
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((at + i) * 131 >> 3);
        out.write(chunk.data(), std::streamsize(std::min<uint64_t>(chunk.size(), uint64_t(kSectors) * 2048 - at)));
    }
    return out ? path : std::string();
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A fresh bus with a blank disc in the recorder, and the recorder selected.
bool FreshRecorder(EngineHandle* handle) {
    if (*handle) {
        ZorDeselectDrv(*handle);
        ZorDeleteInstance(*handle);
        *handle = 0;
    }
    if (!hblx::control::ResetBus("[device]\nadapter = 0\ntarget = 1\ntype = recorder\nfamily = philips\n"
                                 "model = cdd2000\nmedium = blank74\n")
             .empty())
        return false;
    if (ZorNewInstance(handle)) return false;
    RecorderEntry entries[2] = {};
    uint32_t count = 2;
    return ZorScanDrv(*handle, entries, &count) == 0 && count >= 1 && ZorSelectDrv(*handle, &entries[0]) == 0;
}

// Argument 0: the image as a Mode 1 track, which the emulated drive encodes
// into raw sectors (EDC and parity, in software here, in silicon on the
// real drive); 1: the same file as an audio track of 2,352-byte sectors,
// stored as sent.
void BM_RecordToEmulatedRecorder(benchmark::State& state) {
    const bool audio = state.range(0) == 1;
    const uint32_t sectors = audio ? uint32_t((uint64_t(kSectors) * 2048 + 2351) / 2352) : kSectors;
    const std::string image = Image();
    if (image.empty()) return state.SkipWithError("no image");
    EngineHandle handle = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!FreshRecorder(&handle)) return state.SkipWithError("no recorder");
        RecordRequest r{};
        std::snprintf(r.path, sizeof r.path, "%s", image.c_str());
        r.sectorType = audio ? kSectorAudio : kSectorMode1Data;
        const double before = CpuSeconds(RUSAGE_SELF);
        state.ResumeTiming();
        const EngineError e = ZorRecord(handle, &r, nullptr);
        if (e == 0 && ZorCloseSession(handle, kCloseAudioOrCdRom, 1, nullptr) != 0) return state.SkipWithError("close");
        state.PauseTiming();
        cpu += CpuSeconds(RUSAGE_SELF) - before;
        if (e != 0 || uint32_t(r.sectorsWritten) != sectors) return state.SkipWithError("recording failed");
        hblx::control::ResetBus("");  // the recorded disc's sectors go now, outside the timing
        state.ResumeTiming();
    }
    if (handle) ZorDeleteInstance(handle);
    state.SetBytesProcessed(int64_t(kBytes) * state.iterations());
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["MB/s"] = benchmark::Counter(kBytes / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["maxrss_MB"] = double(u.ru_maxrss) / 1024;
}

void BM_CpCopy(benchmark::State& state) {
    const std::string image = Image();
    if (image.empty()) return state.SkipWithError("no image");
    const std::string copy = Folder() + "/copy.iso";
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(("cp '" + image + "' '" + copy + "'").c_str()) != 0) return state.SkipWithError("cp");
        cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
        state.PauseTiming();
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(kBytes) * state.iterations());
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["MB/s"] = benchmark::Counter(kBytes / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One recording (Mode 1) and one cp of the same file in turn, each timed on
// its own, so that both see the same load of the machine. ratio is the
// median over the pairs of a recording's time over its cp's, ratio_min and
// ratio_max their spread (a busy machine moves single pairs a lot); the
// times are averages. CPU times as above.
void BM_RecordBesideCp(benchmark::State& state) {
    const std::string image = Image();
    if (image.empty()) return state.SkipWithError("no image");
    const std::string copy = Folder() + "/copy.iso";
    EngineHandle handle = 0;
    double recordS = 0, closeS = 0, cpS = 0, recordCpu = 0, cpCpu = 0;
    std::vector<double> ratios;
    using Steady = std::chrono::steady_clock;
    for (auto _ : state) {
        if (!FreshRecorder(&handle)) return state.SkipWithError("no recorder");
        RecordRequest r{};
        std::snprintf(r.path, sizeof r.path, "%s", image.c_str());
        r.sectorType = kSectorMode1Data;
        double cpu0 = CpuSeconds(RUSAGE_SELF);
        Steady::time_point t0 = Steady::now();
        const EngineError e = ZorRecord(handle, &r, nullptr);
        const Steady::time_point t1 = Steady::now();
        if (e == 0 && ZorCloseSession(handle, kCloseAudioOrCdRom, 1, nullptr) != 0) return state.SkipWithError("close");
        closeS += std::chrono::duration<double>(Steady::now() - t1).count();
        const double record = std::chrono::duration<double>(Steady::now() - t0).count();
        recordS += record;
        recordCpu += CpuSeconds(RUSAGE_SELF) - cpu0;
        if (e != 0 || uint32_t(r.sectorsWritten) != kSectors) return state.SkipWithError("recording failed");
        hblx::control::ResetBus("");
        cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        t0 = Steady::now();
        if (std::system(("cp '" + image + "' '" + copy + "'").c_str()) != 0) return state.SkipWithError("cp");
        const double cp = std::chrono::duration<double>(Steady::now() - t0).count();
        cpS += cp;
        cpCpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
        std::filesystem::remove(copy);
        if (cp > 0) ratios.push_back(record / cp);
    }
    if (handle) ZorDeleteInstance(handle);
    state.counters["record_s"] = benchmark::Counter(recordS, benchmark::Counter::kAvgIterations);
    state.counters["close_s"] = benchmark::Counter(closeS, benchmark::Counter::kAvgIterations);
    state.counters["cp_s"] = benchmark::Counter(cpS, benchmark::Counter::kAvgIterations);
    state.counters["record_cpu_s"] = benchmark::Counter(recordCpu, benchmark::Counter::kAvgIterations);
    state.counters["cp_cpu_s"] = benchmark::Counter(cpCpu, benchmark::Counter::kAvgIterations);
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
        state.counters["ratio"] = ratios[ratios.size() / 2];
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_max"] = ratios.back();
    }
}

BENCHMARK(BM_RecordToEmulatedRecorder)->ArgName("audio")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecordBesideCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
