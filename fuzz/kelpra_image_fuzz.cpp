// ISO 9660 images as two readers take them: kelpra's verify mode and its
// listing, and the CD file history's search of one track holding the image
// (descriptors, Joliet or ISO tree, directories read piece by piece).
#include <cstring>
#include <optional>
#include <sstream>

#include "app/tools/file_history.h"
#include "fuzz/fuzz_input.h"
#include "tools/kelpra/boot_tool.h"

namespace {

// The input as the sectors of a disc; reads past its end fail.
class InputSectors final : public orv::DiscSectors {
public:
    InputSectors(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    EngineError SetMode(int32_t) override { return 0; }
    EngineError Read(uint32_t lba, uint32_t count, uint8_t* out) override {
        if (count > 10 || (uint64_t(lba) + count) * 2048 > m_size) return 0x21F;
        std::memcpy(out, m_data + size_t(lba) * 2048, size_t(count) * 2048);
        return 0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Clean();
    std::string path = fuzz::AsFile(data, size, "image.iso");
    for (const char* mode : {"", "-M"}) {
        std::istringstream in;
        std::ostringstream out;
        const char* argv[] = {"kelpra", path.c_str(), mode};
        kelpra::RunKelpra(mode[0] ? 3 : 2, argv, in, out);
    }
    InputSectors disc(data, size);
    const orv::HistoryTrack track{1, 0, uint32_t(size / 2048), 1};
    for (const std::vector<std::string>& file :
         {std::vector<std::string>{"README.TXT"}, std::vector<std::string>{"DOCS", "BIG.BIN"},
          std::vector<std::string>{"boot", "isolinux", "isolinux.bin"}}) {
        std::optional<orv::FoundCopy> found;
        orv::SearchTrack(disc, track, file, found);
    }
    return 0;
}
