// libwnhblx32.so: the two entry points of the SCSI interface library and the
// control exports for tests. The bus is built on first use from the bus file
// (or the embedded default) and lives until the library is unloaded; a bus
// that cannot be built leaves the library unusable, with the reason on
// stderr and kept for GetHBLX32LastError.
//
// Thread-safe: the bus pointer is swapped under a lock, and each call works
// on the bus it took, so a reset never pulls a bus out from under a call.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/bus_setup.h"
#include "platform/hblx/emu_control.h"
#include "platform/hblx/hblx32.h"

namespace hblx {
namespace {

class Library {
public:
    ~Library() { Swap(nullptr); }

    std::shared_ptr<Bus> bus() {
        std::lock_guard lk(m_);
        if (!built_) {
            built_ = true;
            bus_ = Build(LocateAndParse(), &lastError_);
        }
        return bus_;
    }

    std::string Reset(Result<BusConfig> config) {
        std::string error;
        std::shared_ptr<Bus> fresh = Build(std::move(config), &error);
        Swap(std::move(fresh), error);
        return error;
    }

    // Why the current bus is not usable; empty while it is.
    std::string lastError() {
        std::lock_guard lk(m_);
        return lastError_;
    }

    static Result<BusConfig> LocateAndParse() {
        auto source = LocateBusFile();
        if (!source) return Fail(source.error());
        return ParseBusConfig(source.value().text, source.value().origin);
    }

private:
    static std::shared_ptr<Bus> Build(Result<BusConfig> config, std::string* error = nullptr) {
        Result<std::unique_ptr<Bus>> bus = config ? BuildBus(config.value()) : Result<std::unique_ptr<Bus>>(Fail(config.error()));
        if (!bus) {
            std::fprintf(stderr, "wnhblx32: the SCSI bus is not usable: %s\n", bus.error().c_str());
            if (error) *error = bus.error();
            return nullptr;
        }
        return std::shared_ptr<Bus>(std::move(bus.value()));
    }

    void Swap(std::shared_ptr<Bus> fresh, std::string error = {}) {
        std::shared_ptr<Bus> old;
        {
            std::lock_guard lk(m_);
            built_ = true;
            old = std::exchange(bus_, std::move(fresh));
            lastError_ = std::move(error);
        }
        // Stop the old bus here rather than wherever its last user drops it,
        // which could be one of its own threads.
        if (old) old->Shutdown();
    }

    std::mutex m_;
    bool built_ = false;
    std::shared_ptr<Bus> bus_;
    std::string lastError_;
};

Library& TheLibrary() {
    static Library library;
    return library;
}

// Runs `f` on the current bus; without a usable bus the answer is empty.
template <class F>
auto WithBus(F f) -> decltype(f(std::declval<Bus&>())) {
    auto bus = TheLibrary().bus();
    if (!bus) return decltype(f(std::declval<Bus&>()))();
    return f(*bus);
}

// Copies as much of `text` as fits with its zero, never ending inside a
// UTF-8 character.
void CopyTextCut(char* buffer, uint32_t size, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

uint8_t Finish(uint8_t* status, uint8_t value) {
    std::atomic_ref<uint8_t>(*status).store(value, std::memory_order_release);
    return value;
}

}  // namespace
}  // namespace hblx

using namespace hblx;

extern "C" HBLX_API uint32_t GetHBLX32SupportInfo(void) {
    auto bus = TheLibrary().bus();
    if (!bus) return 0;
    return 1u << 8 | std::min(bus->adapterCount(), 255u);
}

extern "C" HBLX_API uint32_t SendHBLX32Command(void* block) {
    if (!block) return HBLX_INVALID_BLOCK;
    auto* head = static_cast<uint8_t*>(block);
    uint8_t* status = head + 1;
    auto bus = TheLibrary().bus();
    if (!bus) return Finish(status, HBLX_INIT_FAILED);
    switch (head[0]) {
    case HBLX_CMD_HA_INQUIRY: {
        auto* inquiry = static_cast<HblxInquiryBlock*>(block);
        if (inquiry->hostAdapter >= bus->adapterCount()) return Finish(status, HBLX_INVALID_HA);
        inquiry->adapterCount = uint8_t(std::min(bus->adapterCount(), 255u));
        return Finish(status, HBLX_COMPLETE);
    }
    case HBLX_CMD_EXEC_SCSI: return bus->Submit(static_cast<HblxExecBlock*>(block));
    case HBLX_CMD_ABORT: return bus->Abort(static_cast<HblxAbortBlock*>(block));
    default: return Finish(status, HBLX_INVALID_COMMAND);
    }
}

extern "C" HBLX_API uint32_t GetHBLX32LastError(char* buffer, uint32_t size) {
    const std::string error = TheLibrary().lastError();
    if (buffer && size > 0) CopyTextCut(buffer, size, error);
    return static_cast<uint32_t>(std::min<size_t>(error.size(), UINT32_MAX));
}

namespace hblx::control {

std::string ResetBus(const std::string& busText) {
    return TheLibrary().Reset(ParseBusConfig(busText, "(control)"));
}

std::string ReloadBus() { return TheLibrary().Reset(Library::LocateAndParse()); }

std::string AddDevices(const std::string& devicesText) {
    auto bus = TheLibrary().bus();
    if (!bus) return "the SCSI bus is not usable";
    auto config = ParseBusConfig(devicesText, "(control)", ConfigScope::Devices);
    if (!config) return config.error();
    auto s = hblx::AddDevices(*bus, config.value());
    return s ? std::string() : s.error();
}

bool RemoveDevice(DeviceAddress address) {
    return WithBus([&](Bus& b) { return b.Detach(address); });
}
std::vector<LogEntry> CommandLog() {
    return WithBus([](Bus& b) { return b.Log(); });
}
void ClearCommandLog() { WithBus([](Bus& b) { b.ClearLog(); }); }
int AddFault(const FaultRule& rule) {
    return WithBus([&](Bus& b) { return b.AddFault(rule); });
}
bool RemoveFault(int id) {
    return WithBus([&](Bus& b) { return b.RemoveFault(id); });
}
void ClearFaults() { WithBus([](Bus& b) { b.ClearFaults(); }); }
void SetStepping(bool on) { WithBus([&](Bus& b) { b.SetStepping(on); }); }
bool Step() { return WithBus([](Bus& b) { return b.Step(); }); }
size_t StepAll() { return WithBus([](Bus& b) { return b.StepAll(); }); }
size_t Parked() { return WithBus([](Bus& b) { return b.Parked(); }); }
bool WaitParked(size_t count, std::chrono::milliseconds limit) {
    return WithBus([&](Bus& b) { return b.WaitParked(count, limit); });
}

}  // namespace hblx::control
