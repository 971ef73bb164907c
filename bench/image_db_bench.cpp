// Adding files to the image database as a folder walk does: directory after
// directory, 20 files to a directory, two levels deep, with names, sizes and
// dates from a fixed generator. Reports files per second and the process's peak memory, so
// that runs of 10,000 and 100,000 files show how the cost grows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/error_stack.h"
#include "engine/image/btree.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"

namespace {

struct Generator {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

double PeakMiB() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_AddFiles(benchmark::State& state) {
    // A negative count: that many directories and no files.
    const int files = state.range(0) < 0 ? 0 : int(state.range(0));
    const int dirs = state.range(0) < 0 ? int(-state.range(0)) : files / 20;
    for (auto _ : state) {
        state.PauseTiming();
        char tmpl[] = "/tmp/orvbench.XXXXXX";
        std::string folder = mkdtemp(tmpl);
        BtreeInit();
        VcdConnectHooks();
        VcdClearErrors();
        VcdContext* ctx = VcdCreateContext((folder + "/bench.vcd").c_str(), 1, true);
        Generator g;
        state.ResumeTiming();
        // 50 top folders, the rest of the directories below them.
        int tops = dirs < 50 ? dirs : 50;
        std::vector<int> topPos;
        char name[64];
        std::vector<int16_t> numbers;
        for (int d = 0; d < dirs; ++d) {
            FileEntry e;
            VcdInitEntry(e, false);
            e.isoFlags = kIsoDirectory;
            int parent = 0;
            if (d < tops) {
                snprintf(name, sizeof name, "TOP%03d", d);
            } else {
                snprintf(name, sizeof name, "SUB%05u", g.Next() % 100000);
                parent = VcdTreePosition(ctx->tree, numbers[size_t(d % tops)]);
            }
            strcpy(e.isoName, name);
            strcpy(e.jolietName, name);
            int pos = VcdAddDirectory(ctx, e, parent, true);
            if (pos < 0) {
                state.SkipWithError("directory not added");
                VcdRemoveTempFiles(ctx->temp);
                VcdFreeContext(ctx);
                std::filesystem::remove_all(folder);
                return;
            }
            numbers.push_back(int16_t(VcdTreeRecordDecode(VcdTreeRecordAt(ctx, pos)).number));
        }
        for (int f = 0; f < files; ++f) {
            FileEntry e;
            VcdInitEntry(e, true);
            uint32_t r = g.Next();
            snprintf(e.isoName, sizeof e.isoName, "F%07d.%s", f, (r & 3) == 0 ? "TXT" : (r & 3) == 1 ? "DAT" : "BIN");
            strcpy(e.jolietName, e.isoName);
            snprintf(e.sourcePath, sizeof e.sourcePath, "/data/src/%s", e.isoName);
            e.size = (r >> 4) % 6000;  // 100,000 files fit on one disc
            e.date[0] = uint8_t(90 + r % 30);
            e.date[1] = uint8_t(1 + r % 12);
            e.date[2] = uint8_t(1 + r % 28);
            int parent = VcdTreePosition(ctx->tree, numbers[size_t(f / 20 % dirs)]);
            if (VcdAddFile(ctx, e, parent, true) < 0) {
                fprintf(stderr, "file %d: code %u\n", f, VcdErrorCode());
                state.SkipWithError("file not added");
                VcdRemoveTempFiles(ctx->temp);
                VcdFreeContext(ctx);
                std::filesystem::remove_all(folder);
                return;
            }
        }
        VcdSaveContext(ctx->imagePath, ctx);
        state.PauseTiming();
        VcdRemoveTempFiles(ctx->temp);
        VcdFreeContext(ctx);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["files_per_s"] = benchmark::Counter(double(files) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMiB();
}

}  // namespace

BENCHMARK(BM_AddFiles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// Directories alone, 20 to a file: how adding them out of tree order grows.
BENCHMARK(BM_AddFiles)->Arg(-2500)->Arg(-25000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
