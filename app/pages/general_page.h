// The General page: writing speed, test before writing and countdown,
// write on the fly, session type, close disc, disc at once, temporary
// folder and the ISO-image-only output. Every change goes straight into
// the project.
//
// The recorder's capabilities are theApp.m_driveCaps; the engine call that
// refreshes them, the speed test and the save-file prompt come through
// GeneralPageHost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/pages/page_base.h"

namespace orv {

class COrvProDoc;

namespace general_ids {
inline constexpr int kTempDir = 1018, kTempDirLabel = 1074, kSessionLabel = 1050,
                     kCloseDisc = 1022, kSpeedLabel = 1034, kIsoFile = 1014,
                     kCountdownLabel = 1035, kCountdown = 1021, kTestBeforeWrite = 1020,
                     kDiscAtOnce = 1033, kSessionType = 1016, kSpeed = 1019, kSpeedTest = 1030,
                     kOnTheFly = 1015, kIsoOnly = 1031, kIsoFileButton = 1011, kCdTypeName = 1055;
}

class GeneralPageHost {
public:
    virtual ~GeneralPageHost() = default;
    // ZorGetDrvCapabilities into theApp.m_driveCaps.
    virtual void RefreshDriveCaps() = 0;
    // The recommended multiplier; nothing when the test failed or was cancelled.
    virtual std::optional<int> RunSpeedTest() = 0;
    virtual std::optional<std::string> PromptIsoFile() = 0;
};

// What the enabling rules depend on.
struct GeneralState {
    int cdType = 0;
    bool iso = false;   // the ISO-only box
    bool close = true;  // the project closes its session
    bool dao = false;   // the Disc at Once box
    bool canDao = false;
    bool canTest = false;
    bool test = false;  // the test-before-writing box
};
// (control id, enabled) for every control the rules govern.
std::vector<std::pair<int, bool>> GeneralEnables(const GeneralState& s);

// Session type entries of a CD type and the one selected (-1: none).
struct SessionTypeList {
    std::vector<std::string> entries;
    int selected = -1;
};
SessionTypeList SessionTypesFor(int cdType, int trackFormat, bool closeSession);

// The speed list after FillSpeedList: a selected recorder replaces the
// entries by its write speeds; without one they stay as they are.
struct SpeedList {
    std::vector<std::string> entries;
    int selected = -1;
};
SpeedList BuildSpeedList(std::vector<std::string> current, bool recorderSelected,
                         std::int32_t writeSpeeds, int speedCode);

// The SpeedCode of a speed entry, by its first character; 0 for none.
int SpeedCodeOfEntry(const std::string& entry);

class CGeneralPage : public CPropertyPageLogic {
public:
    CGeneralPage(PageControls& controls, COrvProDoc& doc, GeneralPageHost& host)
        : CPropertyPageLogic(controls), m_doc(doc), m_host(host) {}

    void OnInitDialog();
    void OnSetActive();
    void FillSpeedList();

    void OnSpeedTest();
    void OnTestBeforeWrite();
    void OnWriteOnTheFly();
    void OnTempDirKillFocus();
    void OnTempDirEdited();
    void OnTempDirListChosen();
    void OnCloseDisc();
    void OnCountdown();
    void OnIsoOnly();
    void OnIsoFileChanged();
    void OnIsoFileButton();
    void OnSpeedSelected();
    void OnSessionType();
    void OnDiscAtOnce();

    std::span<const HelpEntry> HelpTable() const override;

    std::string m_strTempDir;
    int m_bCloseDisc = 0;
    std::string m_strIsoFile;
    int m_nCountdownIndex = -1;
    int m_bTestBeforeWrite = 0;
    int m_bDiscAtOnce = 0;
    int m_bWriteOnTheFly = 0;
    int m_bIsoOnly = 0;
    std::string m_strCdTypeName;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    GeneralState State() const;
    void ApplyRules();
    void FillSessionTypes();

    COrvProDoc& m_doc;
    GeneralPageHost& m_host;
};

}  // namespace orv
