// The Image File page of the two CD types written from an image file: the
// file's path, what the engine detects in it, and the project's track
// format from that. A path too long for the engine's detection record is
// refused before the engine sees it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/pages/page_base.h"
#include "app/pages/page_engine.h"

namespace orv {

class COrvProDoc;

struct ImageContent {
    const char* text;
    int trackFormat;
};
ImageContent ImageContentFor(int sectorType);

class CImageFilePage : public CPropertyPageLogic {
public:
    static constexpr int kPath = 1006, kBrowse = 1011, kRefresh = 1012, kContent = 1039,
                         kVolume = 1040, kDate = 1041;

    CImageFilePage(PageControls& controls, COrvProDoc& doc, PageEngine& engine)
        : CPropertyPageLogic(controls), m_doc(doc), m_engine(engine) {}

    void OnSetActive();
    void OnPathEdited();
    void OnBrowse(const std::optional<std::string>& chosen);
    // False when nothing was detected (an error was shown).
    bool Detect();
    std::span<const HelpEntry> HelpTable() const override;

    std::string m_strImageFile;
    std::string m_strContent;
    std::string m_strVolume;
    std::string m_strDate;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    COrvProDoc& m_doc;
    PageEngine& m_engine;
};

}  // namespace orv
