// A scripted SCSI bus for engine tests, bound through the transport's
// entry-point seam: devices at addresses answer by opcode with canned data
// or a check condition, and every command block they get is recorded.
// Commands finish within the send (asynchronous ones are notified there
// too), so no test waits on a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct FakeReply {
    std::vector<uint8_t> data;  // data-in answer (cut to the transfer length)
    bool check = false;         // check condition with the sense below
    uint8_t senseKey = 0, asc = 0, ascq = 0;
    uint8_t hostStatus = 0;     // nonzero: a transport failure (0x11 selection time-out)

    static FakeReply Data(std::vector<uint8_t> bytes) { return FakeReply{std::move(bytes)}; }
    static FakeReply Check(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
        FakeReply r;
        r.check = true;
        r.senseKey = key;
        r.asc = asc;
        r.ascq = ascq;
        return r;
    }
};

struct FakeCommand {
    std::vector<uint8_t> cdb;
    uint32_t transferLength;
    std::vector<uint8_t> dataOut;
};

// The handler gets the command bytes and the data sent; answers the reply.
typedef std::function<FakeReply(const FakeCommand&)> FakeHandler;

class FakeScsiDevice {
public:
    // An INQUIRY answer of 36 bytes: peripheral type, ANSI version, and the
    // texts padded with blanks.
    FakeScsiDevice(uint8_t peripheralType, const std::string& vendor, const std::string& product,
                   uint8_t ansiVersion = 2, const std::string& revision = "1.00");

    // Answers `opcode` with `handler` (replacing the default). Defaults:
    // INQUIRY, TEST UNIT READY and every no-data command succeed, others
    // answer ILLEGAL REQUEST / invalid opcode.
    void On(uint8_t opcode, FakeHandler handler);
    void OnData(uint8_t opcode, std::vector<uint8_t> data);
    void Refuse(uint8_t opcode);
    // The next `times` commands of `opcode` answer `reply` before the handler.
    void FailNext(uint8_t opcode, FakeReply reply, int times = 1);

    FakeReply Answer(const FakeCommand& command);
    std::vector<FakeCommand> log;
    std::vector<uint8_t> Opcodes() const;
    int Count(uint8_t opcode) const;
    const FakeCommand* Last(uint8_t opcode) const;

private:
    std::vector<uint8_t> inquiry_;
    std::map<uint8_t, FakeHandler> handlers_;
    std::map<uint8_t, std::vector<FakeReply>> failures_;
};

// Process-wide, since the entry points are plain functions.
class FakeScsiBus {
public:
    static FakeScsiBus& Get();
    // Binds the transport to the fake (before the engine instance is made)
    // and empties the bus.
    void Install(uint8_t adapters = 1);
    void Uninstall();
    FakeScsiDevice& Add(uint8_t hostAdapter, uint8_t target, uint8_t lun, FakeScsiDevice device);
    FakeScsiDevice* At(uint8_t hostAdapter, uint8_t target, uint8_t lun);
    void Clear() { devices_.clear(); }

    uint8_t adapters = 1;

private:
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, FakeScsiDevice> devices_;
};

// Big-endian helpers for canned answers.
void PutBe16(std::vector<uint8_t>& v, size_t at, uint16_t value);
void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t value);
