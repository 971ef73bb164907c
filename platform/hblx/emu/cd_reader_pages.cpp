/*
 * Answers MODE SENSE and MODE SELECT from a small table of mode pages seeded from the reader
 * model. The constructor fills each page's current, changeable and default bytes; Sense copies one
 * of the three sets into its answer, and Select stores new current bytes once Acceptable has
 * passed them. Density and block length are kept beside the pages and travel in the block
 * descriptor. Select settles the whole parameter list before storing, so a refused command leaves
 * the state as it was.
 */
#include "platform/hblx/emu/cd_reader_pages.h"

#include <algorithm>

#include "platform/hblx/emu/bytes.h"

namespace hblx {
namespace {

constexpr SenseCode kSavingNotSupported{0x05, 0x39, 0x00};
constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
constexpr uint8_t kAllPages = 0x3F;
constexpr size_t kBlockDescriptor = 8;

}  // namespace

// Keeps a reference to the model, so the model must outlive this object. Pages are pushed in
// ascending code order, which Sense relies on when it lists them all: 0x01, 0x0E, then 0x20 or
// 0x31.
ReaderPages::ReaderPages(const ReaderModel& model) : model_(model) {
    // Read error recovery: error flags, read retry count 1.
    pages_.push_back({0x01, {0x01, 0x06, 0x00, 0x01, 0, 0, 0, 0}, {0x01, 0x06, 0xFF, 0xFF, 0, 0, 0, 0}, {}});
    // CD audio control: IMMED set, port 0 left and port 1 right at full volume.
    pages_.push_back({0x0E,
                      {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0},
                      {0x0E, 0x0E, 0x06, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF},
                      {}});
    if (model.page != VendorPage::None) {
        uint8_t code = model.page == VendorPage::Speed31 ? 0x31 : 0x20;
        pages_.push_back({code, {code, 0x02, model.speed, 0x00}, {code, 0x02, model.changeableSpeed, 0x00}, {}});
    }
    // The first two changeable bytes are code and length rather than masks, so an answer with
    // control 1 still parses as a page. The defaults are copied here, before Select can alter the
    // current bytes.
    for (Page& p : pages_) {
        p.defaults = p.current;
        std::fill(p.changeable.begin(), p.changeable.begin() + 2, uint8_t(0));
        p.changeable[0] = p.code;
        p.changeable[1] = p.current[1];
    }
}

ReaderPages::Page* ReaderPages::Find(uint8_t code) {
    for (Page& p : pages_)
        if (p.code == code) return &p;
    return nullptr;
}

EmuResult ReaderPages::Sense(const EmuCommand& cmd) {
    const bool ten = cmd.opcode() == 0x5A;
    const bool dbd = GetU8(cmd.cdb, 1) & 0x08;
    const uint8_t control = GetU8(cmd.cdb, 2) >> 6;  // 0 current, 1 changeable, 2 default, 3 saved
    const uint8_t code = GetU8(cmd.cdb, 2) & 0x3F;
    const size_t allocation = ten ? GetBE16(cmd.cdb, 7) : GetU8(cmd.cdb, 4);
    if (control == 3) return EmuResult::Check(kSavingNotSupported);
    if (code != kAllPages && !Find(code)) return EmuResult::Check(sense::kInvalidFieldInCdb);

    std::vector<uint8_t> d(ten ? 8 : 4, 0);
    if (!dbd) {
        bool defaults = control == 2;
        uint8_t bd[kBlockDescriptor] = {};
        ByteWriter w(bd);
        w.PutU8(defaults ? 0 : density_).PutBE24(0).PutU8(0).PutBE24(defaults ? 2048 : blockLength_);
        if (control == 1) std::fill(std::begin(bd), std::end(bd), uint8_t(0));
        d.insert(d.end(), std::begin(bd), std::end(bd));
        d[ten ? 7 : 3] = kBlockDescriptor;
    }
    for (const Page& p : pages_) {
        if (code != kAllPages && p.code != code) continue;
        const auto& v = control == 1 ? p.changeable : control == 2 ? p.defaults : p.current;
        d.insert(d.end(), v.begin(), v.end());
    }
    // The mode data length counts the bytes after itself.
    if (ten) {
        // Counted over the whole answer, whatever the allocation length: 8 header bytes, 8 of
        // descriptor, and pages of 8 and 16 give 40, so 38 is stored.
        d[0] = uint8_t((d.size() - 2) >> 8);
        d[1] = uint8_t(d.size() - 2);
    } else {
        d[0] = uint8_t(d.size() - 1);
    }
    return AnswerData(cmd, d, allocation);
}

// The exclusive or marks the bits that differ from the current page, and one outside the mask
// refuses it. In page 0x0E byte 2 starts as 0x04 with mask 0x06, so sending 0x01 differs in 0x05,
// leaves 0x01 outside the mask and fails. Byte 0 is passed over because it may carry the PS bit.
bool ReaderPages::Acceptable(const Page& page, std::span<const uint8_t> bytes) const {
    if (bytes.size() != page.current.size()) return false;
    for (size_t i = 2; i < bytes.size(); ++i)
        if ((bytes[i] ^ page.current[i]) & ~page.changeable[i]) return false;
    if (model_.page == VendorPage::Speed20 && page.code == 0x20) {
        uint8_t s = bytes[2];
        // The mask alone would let combinations such as 3 through, so exactly one speed bit is
        // required.
        return (s == 1 || s == 2 || s == 4) && (s & model_.changeableSpeed);
    }
    if (model_.page == VendorPage::Speed31 && page.code == 0x31) return bytes[2] <= model_.speed;
    return true;
}

EmuResult ReaderPages::Select(const EmuCommand& cmd) {
    const bool ten = cmd.opcode() == 0x55;
    const uint8_t flags = GetU8(cmd.cdb, 1);
    if (flags & 0x01) return EmuResult::Check(kSavingNotSupported);  // SP: nothing is savable
    const size_t length = ten ? GetBE16(cmd.cdb, 7) : GetU8(cmd.cdb, 4);
    if (length == 0) return EmuResult{};
    if (length > cmd.dataOut.size()) return EmuResult::Check(kParameterListLength);
    std::span<const uint8_t> list = cmd.dataOut.first(length);
    const size_t header = ten ? 8 : 4;
    if (length < header) return EmuResult::Check(kParameterListLength);
    const size_t bdLength = ten ? GetBE16(list, 6) : GetU8(list, 3);
    if (bdLength != 0 && bdLength != kBlockDescriptor) return EmuResult::Check(kInvalidFieldInParameters);
    if (length < header + bdLength) return EmuResult::Check(kParameterListLength);

    // New values wait in locals until the pages have passed too; without a descriptor they keep
    // the present settings.
    uint8_t density = density_;
    uint32_t blockLength = blockLength_;
    if (bdLength) {
        density = GetU8(list, header);
        blockLength = GetBE24(list, header + 5);
        bool densityOk = density == 0 || (model_.densityCodes && density >= 0x81 && density <= 0x83);
        bool lengthOk = blockLength == 2048 || blockLength == 2056 || blockLength == 2352 ||
                        (blockLength == 2336 && model_.blocks2336);
        if (!densityOk || !lengthOk) return EmuResult::Check(kInvalidFieldInParameters);
    }
    // Pages: all are checked before any is taken.
    std::vector<std::pair<Page*, std::span<const uint8_t>>> taken;
    size_t pos = header + bdLength;
    while (pos < length) {
        // Two bytes must remain before the length byte is read, and the whole page before it is
        // cut out.
        if (length - pos < 2) return EmuResult::Check(kParameterListLength);
        Page* p = Find(list[pos] & 0x3F);
        size_t size = size_t(list[pos + 1]) + 2;
        if (length - pos < size) return EmuResult::Check(kParameterListLength);
        auto bytes = list.subspan(pos, size);
        if (!p || !Acceptable(*p, bytes)) return EmuResult::Check(kInvalidFieldInParameters);
        taken.push_back({p, bytes});
        pos += size;
    }
    density_ = density;
    blockLength_ = blockLength;
    // A page sent twice was checked both times against the old bytes; the later copy wins.
    for (auto& [p, bytes] : taken) {
        p->current.assign(bytes.begin(), bytes.end());
        p->current[0] = p->code;  // the PS bit is not kept
    }
    return EmuResult{};
}

}  // namespace hblx
