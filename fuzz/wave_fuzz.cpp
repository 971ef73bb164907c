// RIFF/Wave input: the engine's header probe, the main program's Wave
// reader with its INFO list, and both converters (ADPCM to PCM, and any
// usable Wave to CD audio). Outputs go to the fuzz folder.
#include "app/workflow/wave_cd_audio.h"
#include "app/workflow/wave_format_converter.h"
#include "app/workflow/wave_info.h"
#include "engine/image/wave_probe.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Clean();
    std::string in = fuzz::AsFile(data, size, "in.wav");
    WaveFormatInfo probe{};
    WavProbeHeader(in.c_str(), &probe);
    WaveFormatInfo info{};
    orv::ReadWaveInfo(in, info);
    orv::GetWaveSectors(in);
    orv::ConvertWaveFile(in, fuzz::Folder() + "/pcm.wav");
    orv::ConvertWaveToCdAudio(in, fuzz::Folder() + "/cd.wav", nullptr);
    return 0;
}
