// The Ricoh command set on the recorder core. Every length in a CDB or a
// parameter list is checked against the data the block carries before
// anything is read from it; what a drive would refuse (a page it does not
// keep, a block length its sector form does not take, a track number that
// is not the next, a cue sheet that does not describe a disc, a raw sector
// whose header or check bytes are wrong) is refused with its sense.
#include "platform/hblx/emu/recorder_ricoh.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/cd_reader_toc.h"
#include "platform/hblx/emu/recorder_io.h"
#include "platform/hblx/emu/recorder_setup.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

using namespace op;

enum : uint8_t {
    kAudioRead = 0xD8,
    kNextWritable = 0xE2,
    kTrackInfo = 0xE5,
    kVendorWrite = 0xE6,
    kFixation = 0xE9,
    kCloseTrack = 0xEA,
    kRepair = 0xEC,
    kCueSheet = 0xED,
    kFillCounts = 0xEE,
};

// Sense codes are written as key, ASC and ASCQ. Key 0x05 is ILLEGAL REQUEST, and SCSI leaves ASC
// values from 0x80 up to the vendor, which is where 0xA6 and 0x81 below lie.
constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
constexpr SenseCode kIllegalSectorSize{0x05, 0xA6, 0x00};
constexpr SenseCode kIllegalTrack{0x05, 0x81, 0x00};

// The last column splits the command set in two: 81 and 82 differ in CDB layouts, mode pages and
// audio byte order. Product is padded to 16 characters and revision to 4, and the revision also
// counts in writesAtOnce().
constexpr RicohModel kModels[] = {
    {"cr1420c", "ACER", "CR-1420C        ", "1.0 ", 82},
    {"cdr2000", "CREATIVE", "CDR2000         ", "1.0 ", 81},
    {"pxr24cs", "PLEXTOR", "CD-R   PX-R24CS ", "1.0 ", 82},
    {"rs1060c", "RICOH", "RS1060C         ", "1.0 ", 81},
    {"ro1060c", "RICOH", "RO1060C         ", "1.0 ", 81},
    {"ro1420c", "RICOH", "RO-1420C        ", "1.0 ", 82},
};

// Turns the core's neutral status into this command set's sense. Execute hands it to GateCommand
// and Answer() uses it for the handlers, so a refusal reads the same whichever of them finds it.
// Several statuses share one sense: an open tray looks like a missing disc, and a disc that is not
// blank looks like a track still open.
SenseCode RicohSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x00};
    case RecStatus::NotRecordable: return {0x07, 0xA3, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xAA, 0x00};
    case RecStatus::NoOpenTrack: return {0x05, 0x50, 0x00};  // write append error
    case RecStatus::TrackOpen: case RecStatus::NotBlank: return {0x05, 0x2C, 0x00};  // sequence error
    case RecStatus::NothingToFixate: return {0x05, 0xB1, 0x00};  // program area empty
    case RecStatus::UnderRun: return {0x03, 0xAD, 0x00};
    case RecStatus::BadLayout: return kInvalidFieldInParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0x53, 0x02};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    // The switch has no default, so a compiler can warn when a new RecStatus gets no case; a value
    // outside the enumeration ends here as a hardware error (key 0x04).
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(RicohSense(s)); }

// Lists the commands that work with an empty tray; whatever is not named, MODE SENSE and unknown
// opcodes included, counts as needing a disc. Handlers such as ReadToc and TrackInfo dereference
// core_.disc() with no null check of their own, so a command of that kind must not be added to the
// false list.
bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kStartStopUnit: case kPreventAllow:
        return false;
    default:
        return true;
    }
}


}  // namespace

std::span<const RicohModel> RicohModels() { return kModels; }

RicohRecorder::RicohRecorder(const RicohModel& model, InquiryIdentity id, RecorderCore core)
    : model_(model), id_(std::move(id)), core_(std::move(core)) {}

// Disc at once from firmware 0.9 on model 82.
bool RicohRecorder::writesAtOnce() const {
    // The revision is compared as text: r[0] is the major digit and r[2] the one after the dot.
    // "0.8" fails, "0.9" passes, and the table's "1.0 " passes on its first character alone. The
    // size test comes before the indexing, so a short revision gives false.
    const std::string& r = id_.revision;
    return model_.code == 82 && r.size() >= 3 && (r[0] > '0' || (r[0] == '0' && r[2] >= '9'));
}

EmuResult RicohRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    // The gate runs before any handler; when it returns an answer, that answer is final and the
    // command is not carried out.
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(code), RicohSense)) return *gate;
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: return StartStop(cmd);
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kReadCapacity: return ReadCapacity(cmd);
    case kRead10: return Read(cmd, GetBE32(c, 2), GetBE16(c, 7), false);
    // The sector count of this command starts one byte later than in READ(10), at byte 8 instead
    // of 7.
    case kAudioRead: return Read(cmd, GetBE32(c, 2), GetBE16(c, 8), true);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel: return SubChannel(cmd);
    case kTrackInfo: return TrackInfo(cmd);
    case kNextWritable: return NextWritable(cmd);
    case kVendorWrite: return VendorWrite(cmd);
    case kWrite10: return Write10(cmd);
    case kSynchronizeCache: return Answer(core_.Flush());
    // A command that the model lacks breaks out of the switch and gets the same invalid opcode
    // answer as an unknown one. Model 81 has no close track here, and the cue sheet and fill
    // counts exist only where writesAtOnce() holds.
    case kCloseTrack:
        if (m81()) break;
        return Answer(core_.CloseTrack());
    case kFixation: return Fixation(cmd);
    case kRepair: return Answer(core_.Recover());
    case kCueSheet:
        if (!writesAtOnce()) break;
        return CueSheet(cmd);
    // Four bytes, the leading and then the trailing count. CueSheet puts the same two constants
    // into the run layout, so what the host is told and what the run expects agree.
    case kFillCounts: {
        if (!writesAtOnce()) break;
        uint8_t d[4];
        ByteWriter(d).PutBE16(kLeadingFill).PutBE16(kTrailingFill);
        return AnswerData(cmd, d, GetU8(c, 8));
    }
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

// Byte 1 of the status page: a disc (bit 7), recordable (bit 3), holding
// tracks (bit 2), and in bits 0-1 the type of its first closed session:
// 1 CD-DA or CD-ROM, 2 CD-ROM XA, 3 CD-i.
uint8_t RicohRecorder::DiscState() const {
    // A blank recordable disc gives 0x88. A recordable one whose first closed session is XA (disc
    // type 0x20) gives 0x80 + 0x08 + 0x04 + 0x02 = 0x8E, and a finished audio disc that takes no
    // more writes gives 0x85. Without a closed session bits 0-1 stay 0.
    const Medium* m = core_.disc();
    if (!m) return 0;
    uint8_t state = 0x80;
    if (core_.recordable()) state |= 0x08;
    if (!m->tracks.empty()) state |= 0x04;
    for (const MediumSession& s : m->sessions)
        if (s.closed) {
            state |= s.discType == 0x20 ? 2 : s.discType == 0x10 ? 3 : 1;
            break;
        }
    return state;
}

EmuResult RicohRecorder::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    // Each model answers for a single page, and the page fixes the size: 12 bytes of header and
    // block descriptor plus 16 of page 0x24 make 28, plus 4 of page 0x31 make 16.
    if (page != (m81() ? 0x24 : 0x31)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::vector<uint8_t> d(m81() ? 28 : 16, 0);
    ByteWriter w(d);
    // The length byte does not count itself, so it is 27 on model 81 and 15 on model 82.
    w.PutU8(uint8_t(d.size() - 1))                  // 0: mode data length
        .PutU8(DiscState())                         // 1: disc state
        .PutU8(core_.disc() && !core_.recordable() ? 0x80 : 0)  // 2: write protected
        .PutU8(8)                                   // 3: block descriptor length
        .PutU8(0).PutBE24(0)                        // 4-7: density, blocks
        .PutBE32(blockLength_);                     // 8-11: block length
    if (m81()) {
        w.PutU8(0x24).PutU8(14);                    // 12-13: page 0x24
        // 15: the disc's sub-type, 0 a standard disc.
    } else {
        w.PutU8(0x31).PutU8(2).PutU8(0)             // 12-14: page 0x31
            .PutU8(speed_);                         // 15: speed and test write
    }
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

EmuResult RicohRecorder::ModeSelect(const EmuCommand& cmd) {
    if (!(GetU8(cmd.cdb, 1) & 0x10)) return EmuResult::Check(sense::kInvalidFieldInCdb);  // pages need PF
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    // A list without a block descriptor keeps the block length in force. Whether the length suits
    // the sector form is settled later, in VendorWrite, since form and length may arrive in
    // separate commands.
    const uint32_t block = list.blockLength.value_or(blockLength_);
    // Pages are checked whole before any is taken.
    uint8_t form = form_, readForm = readForm_, audio = audioFlags_, speed = speed_;
    bool test = testWrite_;
    // An optional with no value means that the page was not sent and the stored text stays. One
    // holding an empty string means that the page was sent with its valid mark off, which clears
    // the stored text.
    std::optional<std::string> isrc, catalog;
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t code = p[0] & 0x3F;
        const size_t size = p.size();
        // Page codes are shared between the models with different meanings, so model, code and
        // size are tested together: 0x22 with 16 bytes holds the write parameters on model 81, and
        // with 10 bytes the catalog number on model 82. A page that matches no branch refuses the
        // whole list.
        if (m81() && code == 0x22 && size == 16) {
            static constexpr uint8_t kForms[] = {0x70, 0x10, 0x00, 0x52, 0x42};
            if (std::find(std::begin(kForms), std::end(kForms), p[2]) == std::end(kForms) || (p[5] & 0x0F) != 1 ||
                (p[5] >> 4) > 3)
                return EmuResult::Check(kInvalidFieldInParameters);
            form = p[2];
            // Only the two bits that VendorWrite turns into track control are kept: 0x02 for
            // pre-emphasis and 0x04 for copy permitted.
            audio = p[4] & 0x06;
            speed = p[5];
        } else if (m81() && code == 0x23 && size == 6) {
            readForm = p[2];
        } else if (m81() && code == 0x31 && size == 6) {
            test = p[2] & 0x20;
        } else if (!m81() && code == 0x31 && size == 4) {
            const uint8_t s = p[3] & 0xF0;
            if (s != 0x10 && s != 0x20 && s != 0x40) return EmuResult::Check(kInvalidFieldInParameters);
            // The whole byte is kept, test bit included, because ModeSense returns speed_
            // unchanged as byte 15. For example 0x21 is stored as 0x21 and also turns test writing
            // on.
            speed = p[3];
            test = p[3] & 0x01;
        } else if (!m81() && code == 0x21 && size == 16) {
            isrc = p[3] == 4 ? DecodeIsrcCode(p.subspan(5, 9)) : std::string();
        } else if (!m81() && code == 0x22 && size == 10) {
            catalog = p[2] & 0x01 ? DecodeBcdText(p.subspan(3, 7), 13) : std::string();
        } else {
            return EmuResult::Check(kInvalidFieldInParameters);
        }
    }
    // From here nothing can fail. A list whose second page is bad has already returned, leaving
    // the settings of its first page untouched.
    blockLength_ = block;
    form_ = form;
    readForm_ = readForm;
    audioFlags_ = audio;
    speed_ = speed;
    testWrite_ = test;
    if (isrc) nextIsrc_ = *isrc;
    if (catalog) catalog_ = *catalog;
    return EmuResult{};
}

int32_t RicohRecorder::TaoStart(TrackMode mode) const { return TaoStartAfterGap(core_, mode); }

EmuResult RicohRecorder::TrackInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t n = GetU8(cmd.cdb, 5);
    std::array<uint8_t, 23> d{};
    ByteWriter w(d);
    // Bytes 0 and 1 come before the branches, so the fields that follow start at byte 2 for a
    // recorded track and for the next one alike.
    w.PutU8(0x14).PutU8(uint8_t(m.tracks.size()));  // 0: this form; 1: tracks on the disc
    if (n >= 1 && n <= m.tracks.size()) {
        const MediumTrack& t = m.tracks[n - 1];
        // The flags combine kind and state in one byte: a complete audio track with copying
        // permitted gives 0x02 + 0x20 = 0x22, and a data track still being written gives 0x04 +
        // 0x10 = 0x14.
        uint8_t flags = t.control & kControlCopyPermitted ? 0x02 : 0;
        uint8_t form = 0;
        if (t.audio()) {
            flags |= uint8_t((t.control & kControlFourChannel ? 0x08 : 0) | (t.control & kControlPreEmphasis ? 0x01 : 0));
            form = m81() ? 7 : 0;
        } else {
            flags |= 0x04;
            // Model 82 tells only mode 1 from the other data modes. Model 81 names the form more
            // finely: 0 for plain mode 2, 4 for XA form 2 and 5 for the remaining XA tracks.
            if (t.mode == TrackMode::Mode1) form = 1;
            else if (!m81()) form = 2;
            else form = t.mode == TrackMode::XaForm2 ? 4 : t.mode == TrackMode::Mode2 ? 0 : 5;
        }
        int32_t free = 0;
        if (t.state == TrackState::Incomplete) {
            flags |= 0x10;
            // Only a track in progress has room to grow. With a capacity of 333000 and an end at
            // 100000 it reports 233000 free sectors, and an end beyond the capacity is held at 0.
            free = std::max(m.capacity - t.end, 0);
        } else if (t.state == TrackState::Damaged) {
            flags |= 0x30;
        } else {
            flags |= 0x20;
        }
        w.PutBE32(uint32_t(t.start)).PutBE32(uint32_t(t.length())).PutU8(flags).PutU8(form).PutBE32(uint32_t(free))
            .PutBE32(uint32_t(t.end));  // 16-19: next writable address of a track in progress
    } else if (n == m.tracks.size() + 1 && core_.recordable()) {
        // The track the next write makes.
        const int32_t start = TaoStart(m.tracks.empty() ? TrackMode::Mode1 : m.tracks.back().mode);
        // The track does not exist yet, so its length, flags and form are 0. Its start assumes the
        // mode of the last track, or mode 1 on a blank disc; NextWritable lets the host name the
        // mode instead.
        w.PutBE32(uint32_t(start)).PutBE32(0).PutU8(0).PutU8(0).PutBE32(uint32_t(std::max(m.capacity - start, 0)));
    } else {
        // Track 0, a number past the next track, and the next track of a disc that cannot be
        // recorded all end here.
        return EmuResult::Check(kIllegalTrack);
    }
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

EmuResult RicohRecorder::NextWritable(const EmuCommand& cmd) {
    // With no write under way the test view ends first, so that the recordable check and the start
    // address below are taken after it and not from a rehearsal.
    if (!core_.writing()) core_.EndTestView();
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    const uint8_t code = GetU8(cmd.cdb, 3);
    TrackMode mode;
    // The same number can mean different things: audio is 7 on model 81 and 4 on model 82. Codes
    // 0, 5 and 6 of model 81 all ask for the start of a mode 2 track.
    if (m81()) {
        switch (code) {
        case 7: mode = TrackMode::Audio; break;
        case 1: mode = TrackMode::Mode1; break;
        case 0: case 5: case 6: mode = TrackMode::Mode2; break;
        default: return EmuResult::Check(sense::kInvalidFieldInCdb);
        }
    } else {
        switch (code) {
        case 4: mode = TrackMode::Audio; break;
        case 1: mode = TrackMode::Mode1; break;
        case 2: mode = TrackMode::Mode2; break;
        default: return EmuResult::Check(sense::kInvalidFieldInCdb);
        }
    }
    uint8_t d[6] = {};
    ByteWriter(d).PutU8(0).PutBE32(uint32_t(TaoStart(mode)));  // 1-4: the sector
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

// Track at once: the first vendor write opens the next track in the form
// the parameters name; later ones add to it.
EmuResult RicohRecorder::VendorWrite(const EmuCommand& cmd) {
    const auto& c = cmd.cdb;
    // Model 81 sends a four-byte count from byte 5 and model 82 a two-byte one from byte 7.
    // Reading the wrong field would make the length check further down refuse good writes.
    const uint32_t count = m81() ? GetBE32(c, 5) : GetBE16(c, 7);
    // A run started by CueSheet takes its data through Write10; a track-at-once write in the
    // middle of it is a sequence error.
    if (core_.atOnce()) return Answer(RecStatus::TrackOpen);
    const MediumTrack* open = core_.openTrack();
    // Model 81 names the track in the CDB. It must be the open track, or the next number when none
    // is open, so a write cannot land in another track than the host believes.
    if (m81() && GetU8(c, 2) != (open ? open->number : core_.NextTrackNumber())) return EmuResult::Check(kIllegalTrack);
    TrackMode mode;
    uint8_t control = 0;
    bool block = false;
    if (m81()) {
        switch (form_) {
        case 0x70: mode = TrackMode::Audio; block = blockLength_ == 2352; break;
        case 0x10: mode = TrackMode::Mode1; block = blockLength_ == 2048; break;
        case 0x00: mode = TrackMode::Mode2; block = blockLength_ == 2336; break;
        // The block length picks the variant: 2056 bytes are a subheader and form 1 data, while
        // 2336 bytes carry form 1 and form 2 sectors mixed, told apart sector by sector below.
        case 0x52:
            mode = blockLength_ == 2056 ? TrackMode::XaForm1 : TrackMode::XaMixed;
            block = blockLength_ == 2056 || blockLength_ == 2336;
            break;
        default: mode = TrackMode::XaForm2; block = blockLength_ == 2332; break;
        }
        // Model 81 takes the audio control bits from its mode page; model 82 has them in the CDB,
        // where code 5 is audio with pre-emphasis.
        if (mode == TrackMode::Audio)
            control = uint8_t((audioFlags_ & 2 ? kControlPreEmphasis : 0) | (audioFlags_ & 4 ? kControlCopyPermitted : 0));
    } else {
        switch (GetU8(c, 6)) {
        case 4: case 5:
            mode = TrackMode::Audio;
            block = blockLength_ == 2352;
            control = GetU8(c, 6) == 5 ? kControlPreEmphasis : 0;
            break;
        case 1: mode = TrackMode::Mode1; block = blockLength_ == 2048; break;
        case 2:
            mode = blockLength_ == 2056 ? TrackMode::XaForm1 : blockLength_ == 2332 ? TrackMode::XaForm2 : TrackMode::Mode2;
            block = blockLength_ == 2056 || blockLength_ == 2332 || blockLength_ == 2336;
            break;
        default: return EmuResult::Check(sense::kInvalidFieldInCdb);
        }
    }
    // This must stay ahead of OpenTrack: a block length that does not fit the form then leaves no
    // new track open on the disc.
    if (!block) return EmuResult::Check(kIllegalSectorSize);
    if (!open) {
        if (mode != TrackMode::Audio) control = kControlData;
        RecStatus s = core_.OpenTrack(mode, control, mode == TrackMode::Audio ? nextIsrc_ : std::string(), TaoStart(mode),
                                      testWrite_);
        if (s != RecStatus::Ok) return Answer(s);
        // An ISRC belongs to one track. It is dropped once a track has opened, so the following
        // one does not inherit it, while a failed OpenTrack keeps it for another attempt. The
        // catalog number belongs to the disc and is not cleared.
        nextIsrc_.clear();
        core_.SetCatalog(catalog_);
        open = core_.openTrack();
    } else if (open->audio() != (mode == TrackMode::Audio)) {
        return EmuResult::Check({0x05, 0x64, 0x00});  // not the open track's mode
    }
    // The cast widens the product. Model 81 can send any 32-bit count, and 0x200000 blocks of 2048
    // bytes would come to 0 in 32 bits and match an empty transfer. The resize and the copies
    // below rely on this equality.
    if (size_t(count) * blockLength_ != cmd.dataOut.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    const std::span<const uint8_t> in = cmd.dataOut;
    // User data goes to the core straight from the command's buffer, without a copy; only the
    // other lengths pass through staging_.
    if (blockLength_ == kUserSector) {
        const RecorderCore::Piece piece{Medium::Written::Mode1User, in};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    // Everything else is made whole here: audio in the model's byte order,
    // Mode 2 and the XA forms around the header the drive writes.
    staging_.resize(size_t(count) * kRawSector);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* from = in.data() + size_t(i) * blockLength_;
        auto to = std::span<uint8_t, kRawSector>(staging_.data() + size_t(i) * kRawSector, kRawSector);
        // The sector headers need the disc address. The data reach the core only after the loop,
        // so each sector's address is the present write pointer plus its index.
        const int32_t address = core_.writeAddress() + int32_t(i);
        if (open->audio()) {
            std::memcpy(to.data(), from, kRawSector);
            if (!m81()) SwapWords(to);  // model 82 takes samples most significant byte first
        } else if (blockLength_ == 2336 && open->mode != TrackMode::Mode2) {
            // Bit 0x20 of the third subheader byte marks form 2. Such a sector uses 2332 of its
            // 2336 bytes and a form 1 sector 2056; the other 4 or 280 are not read, because the
            // sector is built anew from subheader and data.
            if (from[2] & 0x20) BuildForm2Sector(to, address, std::span<const uint8_t, 2332>(from, 2332));
            else BuildForm1Sector(to, address, std::span<const uint8_t, 2056>(from, 2056));
        } else if (blockLength_ == 2336) {
            // Plain mode 2 needs only the 16 bytes of sync and header in front: 16 + 2336 fills
            // the 2352-byte sector.
            PutSyncAndHeader(to, address, 2);
            std::memcpy(to.data() + 16, from, 2336);
        } else if (blockLength_ == 2056) {
            BuildForm1Sector(to, address, std::span<const uint8_t, 2056>(from, 2056));
        } else {
            BuildForm2Sector(to, address, std::span<const uint8_t, 2332>(from, 2332));
        }
    }
    const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
    return Answer(core_.WriteTrackData(std::span(&piece, 1)));
}

// At once (model 82): whole raw sectors at the run's pointer, words
// swapped and data scrambled as the drive takes them; fills go nowhere.
EmuResult RicohRecorder::Write10(const EmuCommand& cmd) {
    if (!core_.atOnce()) return Answer(core_.Write({}));
    const uint32_t lba = GetBE32(cmd.cdb, 2), count = GetBE16(cmd.cdb, 7);
    const int32_t first = core_.writeAddress();
    // The drive writes where its run has got to; the host sends 0.
    if (lba != 0 && int32_t(lba) != first) return EmuResult::Check(sense::kLbaOutOfRange);
    if (size_t(count) * kRawSector != cmd.dataOut.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    // The sectors are swapped and descrambled in place, so they are copied first and the host's
    // buffer stays as it was sent.
    staging_.assign(cmd.dataOut.begin(), cmd.dataOut.end());
    const Medium& m = *core_.disc();
    for (uint32_t i = 0; i < count; ++i) {
        auto raw = std::span<uint8_t, kRawSector>(staging_.data() + size_t(i) * kRawSector, kRawSector);
        SwapWords(raw);
        const int32_t address = first + int32_t(i);
        const MediumTrack* t = m.TrackAt(address);
        // Only data sectors of the session being written are descrambled and checked. Audio, and
        // addresses that fall in no track of that session, pass with their words swapped and
        // nothing more.
        if (!t || t->session != m.sessions.back().number || !(t->control & kControlData)) continue;
        if (address >= core_.runLeadOut()) continue;  // the trailing fill
        Descramble(raw);
        // The check comes before the one Write of the whole batch, so a single bad sector refuses
        // the command with none of its sectors passed to the core.
        if (!CheckDataSector(raw, address)) return EmuResult::Check(kInvalidFieldInParameters);
    }
    return Answer(core_.Write(staging_));
}

// 20 bytes a track: 0, 0x14, control (0x80: an ISRC follows), nine ISRC
// bytes, then where the track's data begin and end. The space between one
// track's end and the next one's start is its post-gap and pre-gap.
EmuResult RicohRecorder::CueSheet(const EmuCommand& cmd) {
    const size_t length = GetBE16(cmd.cdb, 7);
    // The sheet must hold between 1 and 99 whole entries, thus 20 to 1980 bytes, and may not claim
    // more than the host sent. The loop and the use of layout.tracks.back() after it rest on this.
    if (length > cmd.dataOut.size() || length == 0 || length % 20 || length / 20 > 99)
        return EmuResult::Check(kParameterListLength);
    const uint8_t type = GetU8(cmd.cdb, 6);
    if (type > 4) return EmuResult::Check(sense::kInvalidFieldInCdb);
    RunLayout layout;
    layout.leadingFill = kLeadingFill;
    layout.trailingFill = kTrailingFill;
    layout.discType = type == 4 ? 0x10 : type >= 2 ? 0x20 : 0x00;
    const std::span<const uint8_t> sheet = cmd.dataOut.first(length);
    for (size_t pos = 0; pos < length; pos += 20) {
        auto e = sheet.subspan(pos, 20);
        if (e[0] != 0 || e[1] != 0x14) return Answer(RecStatus::BadLayout);
        RunTrack t;
        t.control = e[2] & 0x0F;
        if (e[2] & 0x80) {
            // Only audio tracks carry an ISRC, so the mark on a data track makes the sheet
            // invalid, as does a code that decodes to nothing.
            if (t.control & kControlData) return Answer(RecStatus::BadLayout);
            t.isrc = DecodeIsrcCode(e.subspan(3, 9));
            if (t.isrc.empty()) return Answer(RecStatus::BadLayout);
        }
        t.start = int32_t(GetBE32(e, 12));
        t.end = int32_t(GetBE32(e, 16));
        if (t.end <= t.start) return Answer(RecStatus::BadLayout);
        if (layout.tracks.empty()) {
            // The first track must start exactly where the disc continues; the following ones are
            // placed by their distance from the track before.
            if (t.start != core_.NextTrackStart(0)) return Answer(RecStatus::BadLayout);
            t.pregapStart = t.start - RecorderCore::kFirstPregap;
        } else {
            RunTrack& previous = layout.tracks.back();
            const int32_t gap = t.start - previous.end;
            // With the previous end at 10000, a start at 10225 is a gap of 225: the pre-gap begins
            // at 10075 and the previous track is stretched to there, taking 75 sectors of
            // post-gap. A gap of 150 is all pre-gap, and with 0 the tracks touch. Either way no
            // address between two tracks is left unowned.
            if (gap != 0 && gap != 150 && gap != 225) return Answer(RecStatus::BadLayout);
            t.pregapStart = gap == 0 ? t.start : t.start - 150;
            previous.end = t.pregapStart;
        }
        layout.tracks.push_back(t);
    }
    layout.leadOut = layout.tracks.back().end;
    RecStatus s = core_.BeginRun(layout, testWrite_);
    // The catalog number is set only once the run has begun, so a refused layout does not change
    // the disc's number.
    if (s == RecStatus::Ok) core_.SetCatalog(catalog_);
    return Answer(s);
}

EmuResult RicohRecorder::Fixation(const EmuCommand& cmd) {
    const auto& c = cmd.cdb;
    uint8_t discType;
    bool leaveOpen;
    // Model 81 spreads the request over two bytes, 3 in byte 2 leaving the disc open for another
    // session. Model 82 packs it into byte 8: 0x0A is kind 2 (disc type 0x20) with bit 3 set to
    // leave it open.
    if (m81()) {
        const uint8_t how = GetU8(c, 2), kind = GetU8(c, 3);
        if ((how != 2 && how != 3) || kind > 2) return EmuResult::Check(sense::kInvalidFieldInCdb);
        leaveOpen = how == 3;
        discType = kind == 1 ? 0x10 : kind == 2 ? 0x20 : 0x00;
    } else {
        const uint8_t code = GetU8(c, 8);
        if ((code & 0x07) > 4 || (code & 0xF0)) return EmuResult::Check(sense::kInvalidFieldInCdb);
        const uint8_t kind = code & 0x07;
        leaveOpen = code & 0x08;
        discType = kind == 4 ? 0x10 : kind >= 2 ? 0x20 : 0x00;
    }
    return Answer(core_.Fixate(discType, leaveOpen, false));
}

// READ TOC in the forms of the control byte: 0x00 the tracks of the
// closed sessions, 0x40 the session summary, 0x80 the lead-in's Q entries
// (A0 and A1 give their track numbers in BCD on model 81 and binary on 82,
// every other field BCD). A disc with no closed session has no table: the
// answer is its 2-byte length alone.
EmuResult RicohRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t control = GetU8(cmd.cdb, 9) & 0xC0;
    const size_t allocation = GetBE16(cmd.cdb, 7);
    std::vector<const MediumSession*> closed;
    for (const MediumSession& s : m.sessions)
        if (s.closed) closed.push_back(&s);
    // Collects a session's tracks in disc order. The callers take front() and back() of the result
    // unchecked, so a closed session must hold at least one track.
    auto tracksOf = [&](uint8_t session) {
        std::vector<const MediumTrack*> in;
        for (const MediumTrack& t : m.tracks)
            if (t.session == session) in.push_back(&t);
        return in;
    };
    // The length of 2 covers the two number bytes behind it, which stay 0 when no session is
    // closed. PutAnswerLength sets the length again once descriptors have been added.
    std::vector<uint8_t> d = {0, 2, 0, 0};
    if (closed.empty() || control == 0xC0) {
        if (control == 0xC0) return EmuResult::Check(sense::kInvalidFieldInCdb);
        return AnswerData(cmd, d, allocation);
    }
    const auto lastTracks = tracksOf(closed.back()->number);
    if (control == 0x00) {
        d[2] = m.tracks.front().number;
        d[3] = lastTracks.back()->number;
        for (const MediumSession* s : closed)
            for (const MediumTrack* t : tracksOf(s->number)) {
                d.insert(d.end(), {0, uint8_t(0x10 | t->control), t->number, 0});
                AppendBE32(d, uint32_t(t->start));
            }
        d.insert(d.end(), {0, uint8_t(0x10 | lastTracks.back()->control), 0xAA, 0});
        AppendBE32(d, uint32_t(closed.back()->leadOut));
    } else if (control == 0x40) {
        d[2] = 1;
        d[3] = closed.back()->number;
        d.insert(d.end(), {0, uint8_t(0x10 | lastTracks.front()->control), lastTracks.front()->number, 0});
        AppendBE32(d, uint32_t(lastTracks.front()->start));
    } else {
        d[2] = 1;
        d[3] = closed.back()->number;
        // Appends one 11-byte entry. The track number field is 0, as in a lead-in, and point says
        // what the last three bytes mean: A0 the first track and the disc type, A1 the last track,
        // A2 the lead-out, otherwise a track's start.
        auto put = [&](uint8_t session, uint8_t ctl, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
            d.insert(d.end(), {session, uint8_t(0x10 | ctl), 0, point, 0, 0, 0, 0, pm, ps, pf});
        };
        auto msf = [&](uint8_t session, uint8_t ctl, uint8_t point, int32_t address) {
            const Msf t = AddressToMsf(address);
            put(session, ctl, point, ToBcd(t.minute), ToBcd(t.second), ToBcd(t.frame));
        };
        for (const MediumSession* s : closed) {
            const auto in = tracksOf(s->number);
            const uint8_t first = in.front()->number, last = in.back()->number;
            put(s->number, in.front()->control, 0xA0, m81() ? ToBcd(first) : first, s->discType, 0);
            // For a last track 12 model 81 answers 0x12 and model 82 answers 0x0C.
            put(s->number, in.back()->control, 0xA1, m81() ? ToBcd(last) : last, 0, 0);
            msf(s->number, in.back()->control, 0xA2, s->leadOut);
            for (const MediumTrack* t : in) msf(s->number, t->control, ToBcd(t->number), t->start);
        }
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, allocation);
}

// The vendor form (model 81 control bit 7, model 82 byte 8 bit 1) gives
// the capacity of a recordable disc; the standard form the last recorded
// address.
EmuResult RicohRecorder::ReadCapacity(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const bool vendor = m81() ? GetU8(cmd.cdb, 9) & 0x80 : GetU8(cmd.cdb, 8) & 0x02;
    int32_t last = 0;
    // Tracks ending at 1000 and 5000 give 4999, since an end is the first address past the track.
    // A disc without tracks gives 0.
    for (const MediumTrack& t : m.tracks) last = std::max(last, t.end - 1);
    const int32_t value = vendor && core_.recordable() ? m.capacity : last;
    uint8_t d[8];
    // The block length answered is 2048 whatever MODE SELECT has set, as the capacity is counted
    // in sectors.
    ByteWriter(d).PutBE32(uint32_t(value)).PutBE32(2048);
    return AnswerData(cmd, d, sizeof d);
}

EmuResult RicohRecorder::SubChannel(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t format = GetU8(cmd.cdb, 3);
    // Only the sub-Q forms for the catalog number (2) and the ISRC (3) are kept, and the host must
    // set the sub-Q bit; the current position is not offered.
    if (!(GetU8(cmd.cdb, 2) & 0x40) || (format != 2 && format != 3)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (!m81()) return AnswerSubChannel(cmd, m, 0, kAudioNoStatus);
    // Model 81 gives the catalog number as seven BCD bytes and keeps no ISRC.
    std::vector<uint8_t> d = {0, kAudioNoStatus, 0, 20, format, 0, 0, 0, 0};
    d.resize(24, 0);
    if (format == 2 && !m.catalog.empty()) {
        d[8] = 0x80;
        // Two digits go into a byte, the even index in the high half: "1234567890123" becomes 12
        // 34 56 78 90 12 30, the last half byte staying 0. The loop needs a catalog of 13 digits.
        // For format 3 the valid mark stays 0.
        for (size_t i = 0; i < 13; ++i) {
            const uint8_t v = uint8_t(m.catalog[i] - '0');
            d[9 + i / 2] |= uint8_t(i % 2 ? v : v << 4);
        }
    }
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

EmuResult RicohRecorder::Read(const EmuCommand& cmd, uint32_t lba, uint32_t count, bool audio) {
    // Audio reads return whole 2352-byte sectors whatever block length is set; only READ(10)
    // follows the mode parameters.
    const uint32_t size = audio ? uint32_t(kRawSector) : blockLength_;
    // Model 82 gives audio as it takes it, most significant byte first.
    return ReadAtBlockLength(cmd, *core_.disc(), lba, count, size, audio && !m81(), audio);
}

EmuResult RicohRecorder::StartStop(const EmuCommand& cmd) {
    const uint8_t b = GetU8(cmd.cdb, 4);
    // Bit 1 moves the tray, with bit 0 as the direction: 3 loads and 2 ejects. Without bit 1 a
    // start needs a disc and is checked here, since the gate lets this command through with an
    // empty tray; a stop succeeds either way.
    if (b & 0x02) return Answer(b & 0x01 ? core_.Load() : core_.Eject());
    if ((b & 0x01) && !core_.disc()) return Answer(RecStatus::NoMedium);
    return EmuResult{};
}

Result<std::unique_ptr<EmuDevice>> MakeRicohRecorder(const DeviceSpec& spec) {
    // The first row's name is passed along with the table, so putting another model at the top of
    // kModels changes what is handed over here.
    return MakeRecorderOf<RicohRecorder>(spec, RicohModels(), kModels[0].name);
}

}  // namespace hblx
