// Conversion of 60-minute Wave files to CD audio, ours beside sox doing the
// same conversion in the same run: 22,050 Hz mono Microsoft ADPCM and
// 22,050 Hz mono 8-bit PCM, each to 44,100 Hz 16-bit stereo.
//
// The sources are made with sox in $TMPDIR (default /tmp) on the first run;
// each iteration writes about 635 MB there. sox resamples (its default
// "rate"), which is more work than our frame repetition; "sox -q" is its
// quickest rate converter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/workflow/wave_cd_audio.h"

namespace {

std::string Folder() {
    const char* t = std::getenv("TMPDIR");
    static const std::string folder = std::string(t && *t ? t : "/tmp") + "/orv-wave-bench";
    return folder;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// "adpcm" or "pcm8", made once.
std::string Source(const std::string& kind) {
    const std::string path = Folder() + "/" + kind + "-60min.wav";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(Folder());
    const std::string pcm = Folder() + "/pcm16-60min.wav";
    if (!std::filesystem::exists(pcm) &&
        !Shell("sox -n -r 22050 -c 1 -b 16 '" + pcm + "' synth 3600 sine 200-2000 pinknoise vol 0.5"))
        return {};
    const std::string make = kind == "adpcm" ? "sox '" + pcm + "' -e ms-adpcm '" + path + "'"
                                             : "sox '" + pcm + "' -b 8 -e unsigned '" + path + "'";
    return Shell(make) ? path : std::string();
}

void Ours(benchmark::State& state, const std::string& kind) {
    const std::string src = Source(kind);
    if (src.empty()) return state.SkipWithError("sox could not make the source");
    const std::string out = Folder() + "/ours.wav";
    for (auto _ : state) {
        std::filesystem::remove(out);
        if (orv::ConvertWaveToCdAudio(src, out, nullptr) != 1)
            return state.SkipWithError("conversion failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(out)));
    std::filesystem::remove(out);
}

void Sox(benchmark::State& state, const std::string& kind, const std::string& rate) {
    const std::string src = Source(kind);
    if (src.empty()) return state.SkipWithError("sox could not make the source");
    const std::string out = Folder() + "/sox.wav";
    for (auto _ : state) {
        if (!Shell("sox '" + src + "' -r 44100 -c 2 -b 16 -e signed-integer '" + out + "' " + rate))
            return state.SkipWithError("sox failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(out)));
    std::filesystem::remove(out);
}

BENCHMARK_CAPTURE(Ours, adpcm_22050_mono, std::string("adpcm"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sox, adpcm_22050_mono, std::string("adpcm"), std::string(""))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sox, adpcm_22050_mono_quick, std::string("adpcm"), std::string("rate -q"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Ours, pcm8_22050_mono, std::string("pcm8"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sox, pcm8_22050_mono, std::string("pcm8"), std::string(""))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sox, pcm8_22050_mono_quick, std::string("pcm8"), std::string("rate -q"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
