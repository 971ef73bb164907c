// A data CD project of 100,000 files in 100 folders written by
// WriteProject onto the emulated Philips recorder (no pacing, the disc kept
// in memory), beside the two steps it stands for done apart: the same
// project built into an ISO image file only, then that file copied with cp.
// The write streams the image on the fly, so it should cost no more than
// building the image and moving its bytes once.
//
// The tree is made in $TMPDIR (default /tmp) on the first run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_project.h"
#include "engine/include/zor32.h"
#include "engine/include/zor_recorder.h"
#include "platform/hblx/emu_control.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// TMPDIR counts only when set and not empty. The path is fixed on the first call, so a later
// change of the variable has no effect.
std::string Folder() {
    const char* t = std::getenv("TMPDIR");
    static const std::string folder = std::string(t && *t ? t : "/tmp") + "/orv-write-bench";
    return folder;
}

// The marker tree.done is written after the last file and stands for a whole tree: without it, a
// tree left half made by a stopped run is removed and built again. After a change to the counts or
// sizes here the marker must be deleted by hand, as nothing else is compared.
std::string Tree() {
    const std::string root = Folder() + "/tree";
    const std::string done = Folder() + "/tree.done";
    if (std::filesystem::exists(done)) return root;
    std::filesystem::remove_all(root);
    for (int d = 0; d < kFolders; ++d) {
        const std::string dir = root + "/dir" + std::to_string(d);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::ofstream out(dir + "/file" + std::to_string(f) + ".txt", std::ios::binary);
            // Lengths run from 100 to 999 bytes and depend only on the two indexes, so a rebuild
            // gives the same tree: d = 1, f = 2 gives 100 + 33 = 133 bytes of 'c'.
            out << std::string(size_t(100 + (d * 7 + f * 13) % 900), char('a' + f % 26));
        }
    }
    std::ofstream(done) << "ok";
    return root;
}

// The application with its ISO target question answered in code. dialogs stands before app, so it
// is built first and destroyed last.
struct Program {
    orv::RunningDialogServices dialogs{nullptr};
    orv::COrvProApp app;
    Program() {
        orv::InstallDialogServices(&dialogs);
        orv::InstallIsoTargetRunner([](orv::CIsoTargetDlg& dlg) {
            dlg.choice = 1;  // a blank disc
            return orv::kIdOk;
        });
    }
    // The body runs before the members are destroyed: the engine instance goes while app still
    // holds its handle, and the installed pointer is cleared before dialogs itself goes.
    ~Program() {
        if (app.m_hEngine) {
            ZorDeselectDrv(app.m_hEngine);
            ZorDeleteInstance(app.m_hEngine);
            app.m_hEngine = 0;
        }
        orv::InstallDialogServices(nullptr);
    }

    // Releases the old instance before the bus under it is replaced. ResetBus reports success with
    // an empty string.
    bool FreshRecorder() {
        if (app.m_hEngine) {
            ZorDeselectDrv(app.m_hEngine);
            ZorDeleteInstance(app.m_hEngine);
            app.m_hEngine = 0;
        }
        if (!hblx::control::ResetBus("[device]\nadapter = 0\ntarget = 1\ntype = recorder\nfamily = philips\n"
                                     "model = cdd2000\nmedium = blank74\n")
                 .empty())
            return false;
        EngineHandle h = 0;
        if (ZorNewInstance(&h)) return false;
        // Stored before the scan, so that after a failure below the next call or the destructor
        // still releases it.
        app.m_hEngine = h;
        RecorderEntry entries[2] = {};
        uint32_t count = 2;
        if (ZorScanDrv(h, entries, &count) != 0 || count < 1 || ZorSelectDrv(h, &entries[0]) != 0) return false;
        app.m_driveCaps = DriveCaps{};
        return ZorGetDrvCapabilities(h, &app.m_driveCaps) == 0;
    }
    void Project(bool isoOnly) {
        orv::COrvProDoc& doc = app.Document()->Project();
        // The same document serves all iterations; without this the tree would be added once more
        // each time.
        doc.m_dataItems.clear();
        doc.m_cdType = orv::kCdTypeCdRom;
        doc.m_bTestBeforeWrite = 0;
        doc.m_bWriteOnTheFly = 1;
        doc.m_bIsoImageOnly = isoOnly ? 1 : 0;
        doc.m_strIsoFile = Folder() + "/image.iso";
        doc.m_strTempDirSetting = Folder();
        doc.m_nFileNameMode = orv::kFileNamesJoliet;
        orv::CListItem* item = doc.AddDataItem();
        item->m_strSource = Tree();
        item->m_strDest = "\\TREE";
        item->m_nKind = orv::CListItem::kFolder;
        doc.AddDataItem();
        app.m_nDataSectors = 60000;
        app.m_nDataFiles = kFolders * kFilesPerFolder;
        // The 100 folders plus the TREE folder that holds them: 101.
        app.m_nDataDirs = kFolders + 1;
        std::filesystem::remove(doc.m_strIsoFile);
    }
};

void BM_WriteProjectOnTheFly(benchmark::State& state) {
    // Called before the loop, so that making the tree on a first run is not timed.
    Tree();
    Program p;
    for (auto _ : state) {
        state.PauseTiming();
        if (!p.FreshRecorder()) return state.SkipWithError("no recorder");
        p.Project(false);
        state.ResumeTiming();
        if (orv::WriteProject(p.app) != 0) return state.SkipWithError("write failed");
        state.PauseTiming();
        // Drops the written disc outside the timing.
        hblx::control::ResetBus("");
        state.ResumeTiming();
    }
    state.counters["files"] = kFolders * kFilesPerFolder;
}

void BM_ImageBuildThenCp(benchmark::State& state) {
    Tree();
    Program p;
    for (auto _ : state) {
        state.PauseTiming();
        if (!p.FreshRecorder()) return state.SkipWithError("no recorder");
        p.Project(true);
        state.ResumeTiming();
        if (orv::WriteProject(p.app) != 0) return state.SkipWithError("image build failed");
        const std::string iso = Folder() + "/image.iso";
        if (std::system(("cp '" + iso + "' '" + Folder() + "/copy.iso'").c_str()) != 0) return state.SkipWithError("cp");
        state.PauseTiming();
        std::filesystem::remove(Folder() + "/copy.iso");
        state.ResumeTiming();
    }
    state.counters["files"] = kFolders * kFilesPerFolder;
}

// Wall time, because cp runs in a child process, whose CPU time the benchmark's own CPU clock
// leaves out.
BENCHMARK(BM_WriteProjectOnTheFly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImageBuildThenCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
