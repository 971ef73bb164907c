/*
 * Measures how fast the chosen files can be read and returns a speed class. The items are ordered
 * by the kind of file system that holds them and walked with timed reads that add up in one
 * WalkTotals, while callbacks keep the dialog up to date. If less than 1 MB was read, a second
 * walk over the system folder replaces the first measurement. The bytes and the elapsed
 * milliseconds then give the class.
 */
#include "app/workflow/source_speed_test.h"

#include <sys/vfs.h>

#include <algorithm>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/naming_rules.h"
#include "app/workflow/folder_walk.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/progress_dlg.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

constexpr std::uint64_t kMinimumBytes = 1048576;
constexpr std::uint64_t kBarMinimum = 1048576, kBarMaximum = 5242880;
// The system's own files stand in when the chosen files are too few.
constexpr const char* kSystemFolder = "/usr";

// statfs magic numbers of the file systems told apart here.
constexpr long kIso9660Magic = 0x9660, kUdfMagic = 0x15013346;
constexpr long kNfsMagic = 0x6969, kSmbMagic = 0x517B, kCifsMagic = static_cast<long>(0xFF534D42),
               kSmb2Magic = static_cast<long>(0xFE534D42), kAfsMagic = 0x5346414F, kCodaMagic = 0x73757245,
               kNcpMagic = 0x564C, kFuseMagic = 0x65735546, kV9fsMagic = 0x01021997;

}  // namespace

SourceKind GetPathSourceKind(const std::string& path) {
    struct statfs fs {};
    // A path that cannot be examined counts as local, so it is still walked and any error comes
    // from the walk.
    if (statfs(path.c_str(), &fs) != 0) return SourceKind::Fixed;
    const long type = static_cast<long>(fs.f_type);
    if (type == kIso9660Magic || type == kUdfMagic) return SourceKind::CdRom;
    for (long remote : {kNfsMagic, kSmbMagic, kCifsMagic, kSmb2Magic, kAfsMagic, kCodaMagic, kNcpMagic, kFuseMagic,
                        kV9fsMagic})
        if (type == remote) return SourceKind::Remote;
    return SourceKind::Fixed;
}

SourceSpeedResult RunSourceSpeedTest(COrvProApp& app, const std::vector<std::string>& items, std::uint64_t dataBytes,
                                     CProgressDlg& dialog) {
    SourceSpeedResult out;
    COrvProDoc& doc = app.Document()->Project();
    if (ParseExcludeList(doc.m_strExcludeList, app.m_excludeList) != 0) {
        out.result = 0;
        return out;
    }
    // Data sizes from 1 MB to 5 MB set the bar's range themselves; outside it the bar runs to 5
    // MB. So 3 MB of data gives a 3 MB bar, while 100 KB or 600 MB gives 5 MB.
    dialog.SetTotal(dataBytes >= kBarMinimum && dataBytes <= kBarMaximum ? dataBytes : kBarMaximum);
    dialog.SetPercent(0);

    std::vector<std::string> order;
    // One round for each kind, which keeps the caller's order within a kind.
    for (SourceKind kind : {SourceKind::CdRom, SourceKind::Remote, SourceKind::Fixed})
        for (const std::string& path : items)
            if (GetPathSourceKind(path) == kind) {
                order.push_back(path);
                if (kind == SourceKind::Remote) out.slowSource = true;
            }

    // Walks the paths on the same totals, so bytes add up from one path to the next. Any nonzero
    // result ends the pass, including kWalkStopped, which the callers below accept as a good end.
    auto pass = [&](const std::vector<std::string>& paths, bool fallback, WalkTotals& t) {
        t.fallbackDrive = fallback;
        t.onFile = [&](const std::string& path) {
            dialog.SetLine1(path);
            PumpMessages();
            return true;
        };
        t.onRead = [&](std::uint64_t total) { dialog.SetProgress(total); };
        int result = 0;
        for (const std::string& path : paths) {
            // Timed reads, at most 5 MB, on totals of the test's own.
            result = WalkFolder(app, path, kWalkTimedRead | kWalkProgressRead, t);
            if (result != 0) break;
        }
        return result;
    };

    std::uint32_t start = GetClock().TickMs();
    WalkTotals t;
    // With no items the pass reads nothing and returns 0, which leads on to the system folder.
    int result = pass(order, order.empty(), t);
    if (result != 0 && result != kWalkStopped) {
        out.result = result == kWalkReadFailed ? -2 : -1;
        out.lastPath = t.lastPath;
        return out;
    }
    if (t.bytesRead < kMinimumBytes) {
        // Clock and totals start afresh together, so the time spent on the short first pass does
        // not lower the result. slowSource stays as the chosen items set it.
        start = GetClock().TickMs();
        t = WalkTotals{};
        result = pass({kSystemFolder}, true, t);
        if (result != 0 && result != kWalkStopped) {
            // A failed read answers -2 and any other failure -1, each with the path the walk
            // reached last.
            out.result = result == kWalkReadFailed ? -2 : -1;
            out.lastPath = t.lastPath;
            return out;
        }
    }
    out.result = SpeedClassOf(SpeedTestKbPerSecond(t.bytesRead, GetClock().TickMs() - start));
    return out;
}

}  // namespace orv
