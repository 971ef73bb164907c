// The Volume Info page: the nine identifiers and four dates of the primary
// volume descriptor. In ISO 9660 level 1 mode every keystroke is checked
// against the field's character set and refused with the field's message;
// identifiers other than the volume name also become the defaults of new
// projects. An empty date is valid and stands for none (0).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/pages/page_base.h"

namespace orv {

class COrvProDoc;
struct AppSettings;

enum class VolumeCharSet { D, A, FileId };

struct VolumeField {
    int control;
    std::size_t maxChars;
    VolumeCharSet charSet;
    std::string COrvProDoc::*field;
    std::string AppSettings::*appDefault;  // null for the volume name
    unsigned message;                      // string shown when refused
};
const std::array<VolumeField, 9>& VolumeFields();

struct VolumeDate {
    int control;
    std::uint32_t COrvProDoc::*field;
};
const std::array<VolumeDate, 4>& VolumeDates();

inline constexpr unsigned kStrDateFormat = 302;

class CVolumeInfoPage : public CPropertyPageLogic {
public:
    CVolumeInfoPage(PageControls& controls, COrvProDoc& doc, AppSettings& defaults)
        : CPropertyPageLogic(controls), m_doc(doc), m_defaults(defaults) {}

    void OnInitDialog();
    void OnIdentifierEdited(int control);
    void OnDateEdited(int control);
    void OnDateKillFocus(int control);
    std::span<const HelpEntry> HelpTable() const override;

    std::array<std::string, 9> m_texts;  // in VolumeFields() order
    std::array<std::string, 4> m_dates;  // in VolumeDates() order

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    COrvProDoc& m_doc;
    AppSettings& m_defaults;
    bool m_bCheckingDate = false;
};

}  // namespace orv
