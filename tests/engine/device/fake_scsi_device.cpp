// The scripted SCSI bus (see fake_scsi_device.h).
#include "tests/engine/device/fake_scsi_device.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/device/scsi_transport.h"
#include "platform/hblx/hblx32.h"

namespace {

// Stands in for the SCSI interface library: Support and Send are the two entry points that Install
// hands to the transport. Send looks up the addressed device on the bus, lets it answer the
// command, and has Finish write the outcome into the caller's block before any notification goes
// out. Devices answer from queued failures first, then from handlers, then by default rules. All
// of it shares the one bus object, so each test must install it afresh.
uint32_t Support() { return 0x0100 | FakeScsiBus::Get().adapters; }

void Finish(HblxExecBlock* b, const FakeReply& reply) {
    b->hostStatus = reply.hostStatus;
    b->targetStatus = reply.check ? HBLX_TARGET_CHECK : HBLX_TARGET_GOOD;
    std::memset(b->sense, 0, sizeof b->sense);
    if (reply.check) {
        // Fixed-format sense data: the key sits in byte 2, the additional length in byte 7, and
        // the code and its qualifier in bytes 12 and 13.
        b->sense[0] = 0x70;
        b->sense[2] = reply.senseKey;
        b->sense[7] = 10;
        b->sense[12] = reply.asc;
        b->sense[13] = reply.ascq;
    }
    const bool failed = reply.check || reply.hostStatus;
    // Stored last and with release order, so a thread that reads the final status with acquire
    // order also sees the sense and the other status bytes.
    std::atomic_ref<uint8_t>(b->status).store(failed ? HBLX_ERROR : HBLX_COMPLETE,
                                              std::memory_order_release);
}

uint32_t Send(void* raw) {
    auto* head = static_cast<uint8_t*>(raw);
    if (head[0] == HBLX_CMD_HA_INQUIRY) {
        auto* q = static_cast<HblxInquiryBlock*>(raw);
        q->adapterCount = FakeScsiBus::Get().adapters;
        q->status = HBLX_COMPLETE;
        return q->status;
    }
    // Commands finish inside Send, so an abort has nothing to stop and just reports completion.
    if (head[0] == HBLX_CMD_ABORT) {
        head[1] = HBLX_COMPLETE;
        return HBLX_COMPLETE;
    }
    auto* b = static_cast<HblxExecBlock*>(raw);
    FakeScsiDevice* device = FakeScsiBus::Get().At(b->hostAdapter, b->target, b->lun);
    FakeReply reply;
    if (!device) {
        reply.hostStatus = HBLX_HOST_SELECTION_TIMEOUT;
    } else {
        FakeCommand command;
        command.cdb.assign(b->cdb, b->cdb + b->cdbLength);
        command.transferLength = b->dataLength;
        if (b->flags & HBLX_FLAG_DATA_OUT)
            command.dataOut.assign(b->dataBuffer, b->dataBuffer + b->dataLength);
        reply = device->Answer(command);
        // A check condition may follow data the drive has already moved.
        if ((b->flags & HBLX_FLAG_DATA_IN) && !reply.hostStatus) {
            // A longer answer is cut to the caller's buffer: 36 INQUIRY bytes with a length of 5
            // give 5. A shorter one leaves the rest of the buffer as it was.
            const size_t n = std::min<size_t>(reply.data.size(), b->dataLength);
            if (n) std::memcpy(b->dataBuffer, reply.data.data(), n);
        }
    }
    Finish(b, reply);
    // The block is already final when the event is signalled. The waiter may then reuse it at
    // once, so the return value is a constant and not read from the block.
    if (b->flags & HBLX_FLAG_EVENT) {
        uint64_t one = 1;
        ssize_t n = write(static_cast<int>(b->completion), &one, sizeof one);
        (void)n;
        return HBLX_PENDING;
    }
    if (b->flags & HBLX_FLAG_POSTING) {
        // The routine runs on the sender's own thread before Send returns, so whatever it uses
        // must be ready before the command is sent.
        reinterpret_cast<HblxPostRoutine>(b->completion)(b);
        return HBLX_PENDING;
    }
    return b->status;
}

// Cuts text longer than `width` and fills shorter text with blanks; the vector must already reach
// `at + width`.
void Pad(std::vector<uint8_t>& v, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) v[at + i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

void PutBe16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
    v[at] = value >> 8;
    v[at + 1] = value & 0xFF;
}
// Overwrites four existing bytes, high byte first, and never grows the vector: 0x00123456 becomes
// 00 12 34 56.
void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

FakeScsiDevice::FakeScsiDevice(uint8_t peripheralType, const std::string& vendor,
                               const std::string& product, uint8_t ansiVersion,
                               const std::string& revision)
    : inquiry_(36, 0) {
    inquiry_[0] = peripheralType;
    inquiry_[2] = ansiVersion;
    // The additional length counts the bytes after this one: 36 - 5 = 31.
    inquiry_[4] = 31;
    Pad(inquiry_, 8, vendor, 8);
    Pad(inquiry_, 16, product, 16);
    Pad(inquiry_, 32, revision, 4);
    // The handler keeps its own copy of the bytes, so a later change to inquiry_ would not reach
    // the answer.
    OnData(0x12, inquiry_);
}

void FakeScsiDevice::On(uint8_t opcode, FakeHandler handler) { handlers_[opcode] = std::move(handler); }
void FakeScsiDevice::OnData(uint8_t opcode, std::vector<uint8_t> data) {
    On(opcode, [data](const FakeCommand&) { return FakeReply::Data(data); });
}
void FakeScsiDevice::Refuse(uint8_t opcode) {
    On(opcode, [](const FakeCommand&) { return FakeReply::Check(5, 0x20); });
}
// Queues copies behind failures already waiting for this opcode, so successive calls play back in
// order.
void FakeScsiDevice::FailNext(uint8_t opcode, FakeReply reply, int times) {
    for (int i = 0; i < times; ++i) failures_[opcode].push_back(reply);
}

FakeReply FakeScsiDevice::Answer(const FakeCommand& command) {
    // Logged before an answer is chosen, so failed and refused commands count too.
    log.push_back(command);
    const uint8_t opcode = command.cdb.empty() ? 0 : command.cdb[0];
    auto failing = failures_.find(opcode);
    if (failing != failures_.end() && !failing->second.empty()) {
        FakeReply reply = failing->second.front();
        failing->second.erase(failing->second.begin());
        return reply;
    }
    auto handler = handlers_.find(opcode);
    if (handler != handlers_.end()) return handler->second(command);
    // Without a handler, a command that expects to move data is refused instead of succeeding with
    // nothing moved.
    if (opcode == 0x00 || command.transferLength == 0) return FakeReply{};
    return FakeReply::Check(5, 0x20);  // invalid command operation code
}

std::vector<uint8_t> FakeScsiDevice::Opcodes() const {
    std::vector<uint8_t> out;
    for (const FakeCommand& c : log) out.push_back(c.cdb.empty() ? 0 : c.cdb[0]);
    return out;
}
int FakeScsiDevice::Count(uint8_t opcode) const {
    int n = 0;
    for (const FakeCommand& c : log) n += !c.cdb.empty() && c.cdb[0] == opcode;
    return n;
}
// Searches from the newest entry. The pointer leads into the log vector, so the next command the
// device answers may invalidate it.
const FakeCommand* FakeScsiDevice::Last(uint8_t opcode) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (!it->cdb.empty() && it->cdb[0] == opcode) return &*it;
    return nullptr;
}

FakeScsiBus& FakeScsiBus::Get() {
    static FakeScsiBus bus;
    return bus;
}

void FakeScsiBus::Install(uint8_t adapterCount) {
    devices_.clear();
    adapters = adapterCount;
    ScsiUnloadInterface();
    ScsiUseEntryPoints(Support,
                       Send);
}

void FakeScsiBus::Uninstall() {
    ScsiUnloadInterface();
    ScsiUseEntryPoints(nullptr, nullptr);
    devices_.clear();
}

FakeScsiDevice& FakeScsiBus::Add(uint8_t ha, uint8_t target, uint8_t lun, FakeScsiDevice device) {
    // emplace keeps an existing entry, so the old device must go first for the new one to take its
    // address. The returned reference stays good while other devices are added, until this one is
    // replaced or the bus is emptied.
    devices_.erase({ha, target, lun});
    return devices_.emplace(std::make_tuple(ha, target, lun), std::move(device)).first->second;
}

FakeScsiDevice* FakeScsiBus::At(uint8_t ha, uint8_t target, uint8_t lun) {
    // A lookup that adds nothing: an unused address gives null, which Send turns into a selection
    // time-out.
    auto it = devices_.find({ha, target, lun});
    return it == devices_.end() ? nullptr : &it->second;
}
