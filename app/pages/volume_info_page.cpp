/*
 * Moves the volume's identifiers and dates between the page's fields, the document and the
 * settings. Two tables tie each control number to its document member, and m_texts and m_dates
 * hold the field texts at the same indexes. OnInitDialog fills the fields from the document; after
 * that each edit reads them all back but stores only the one that changed. Identifiers are checked
 * on every edit, dates only on leaving the field.
 */
#include "app/pages/volume_info_page.h"

#include "app/framework/string_table.h"
#include "app/shell/format_helpers.h"
#include "app/shell/naming_rules.h"
#include "app/shell/project_document.h"
#include "app/shell/settings.h"
#include "app/workflow/ui_services.h"

namespace orv {

namespace {

using D = COrvProDoc;
using S = AppSettings;
// String table numbers of the messages shown when an identifier has characters its set does not
// allow.
constexpr unsigned kStrDChars = 212, kStrFileIdChars = 286, kStrAChars = 287;

// Each row gives control, length limit, character set, document member, default in the settings
// and message. The volume name has no default, so its pointer is null and must be tested before
// use. The page window labels the rows by index, so their order matters.
const std::array<VolumeField, 9> kFields = {{
    {1002, 32, VolumeCharSet::D, &D::m_strVolumeId, nullptr, kStrDChars},
    {1008, 32, VolumeCharSet::A, &D::m_strSystemId, &S::m_strDefSysName, kStrAChars},
    {1009, 128, VolumeCharSet::D, &D::m_strVolumeSetId, &S::m_strDefSetName, kStrDChars},
    {1010, 128, VolumeCharSet::A, &D::m_strPublisherId, &S::m_strDefPubName, kStrAChars},
    {1011, 128, VolumeCharSet::A, &D::m_strPreparerId, &S::m_strDefPrepName, kStrAChars},
    {1012, 128, VolumeCharSet::A, &D::m_strApplicationId, &S::m_strDefApplName, kStrAChars},
    {1013, 37, VolumeCharSet::FileId, &D::m_strCopyrightFile, &S::m_strDefCopyName, kStrFileIdChars},
    {1014, 35, VolumeCharSet::FileId, &D::m_strAbstractFile, &S::m_strDefAbstName, kStrFileIdChars},
    {1015, 37, VolumeCharSet::FileId, &D::m_strBiblioFile, &S::m_strDefBiblioName, kStrFileIdChars},
}};

const std::array<VolumeDate, 4> kDates = {{
    {1016, &D::m_tCreation},
    {1017, &D::m_tModification},
    {1018, &D::m_tExpiration},
    {1019, &D::m_tEffective},
}};

// A label and its field share a topic, as 1074 and 1002 share 1045; all four dates use 1054.
constexpr HelpEntry kHelp[] = {
    {1074, 1045}, {1002, 1045}, {1065, 1046}, {1008, 1046}, {1066, 1047}, {1009, 1047},
    {1068, 1051}, {1013, 1051}, {1069, 1052}, {1014, 1052}, {1070, 1053}, {1015, 1053},
    {1072, 1048}, {1010, 1048}, {1075, 1049}, {1011, 1049}, {1076, 1050}, {1012, 1050},
    {1078, 1054}, {1016, 1054}, {1079, 1054}, {1017, 1054}, {1080, 1054}, {1019, 1054},
    {1081, 1054}, {1018, 1054},
};

bool Passes(VolumeCharSet set, const std::string& text) {
    switch (set) {
    case VolumeCharSet::D: return IsIsoDChars(text);
    case VolumeCharSet::A: return IsIsoAChars(text);
    case VolumeCharSet::FileId: return IsIsoFileIdChars(text);
    }
    return false;
}

void Inform(unsigned id) { ShowMessage(LoadString(id), {}, MsgButtons::Ok, MsgIcon::Information); }

// An empty date is none; anything else must parse.
bool ParseDateField(const std::string& text, std::uint32_t& out) {
    if (text.empty()) {
        // Zero stands for no date in the document.
        out = 0;
        return true;
    }
    return ParseDateTime(text, out);
}

}  // namespace

const std::array<VolumeField, 9>& VolumeFields() { return kFields; }
const std::array<VolumeDate, 4>& VolumeDates() { return kDates; }

std::span<const HelpEntry> CVolumeInfoPage::HelpTable() const { return kHelp; }

// Runs in both directions: UpdateData(true) reads the controls into the members, UpdateData(false)
// writes them out.
void CVolumeInfoPage::DoDataExchange(CDataExchange& dx) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        DDX_Text(dx, kFields[i].control, m_texts[i]);
        DDV_MaxChars(dx, m_texts[i], kFields[i].maxChars);
    }
    for (std::size_t i = 0; i < kDates.size(); ++i) DDX_Text(dx, kDates[i].control, m_dates[i]);
}

void CVolumeInfoPage::OnInitDialog() {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        m_texts[i] = m_doc.*kFields[i].field;
        m_c.LimitText(kFields[i].control, kFields[i].maxChars);
    }
    for (std::size_t i = 0; i < kDates.size(); ++i) m_dates[i] = FormatDateTime(m_doc.*kDates[i].field);
    UpdateData(false);
}

void CVolumeInfoPage::OnIdentifierEdited(int control) {
    UpdateData(true);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const VolumeField& f = kFields[i];
        if (f.control != control) continue;
        // The character sets bind only in ISO 9660 mode; in other modes any text is accepted.
        if (m_doc.m_nFileNameMode != kFileNamesIso9660 || Passes(f.charSet, m_texts[i])) {
            m_doc.SetModifiedFlag();
            m_doc.*f.field = m_texts[i];
            // An accepted edit also becomes the default kept in the settings.
            if (f.appDefault) m_defaults.*f.appDefault = m_texts[i];
            return;
        }
        Inform(f.message);
        // The document still holds the last accepted text, so the rejected edit is undone from it.
        // Setting the control does not call this handler again, because change events are held
        // back while the logic sets values.
        m_texts[i] = m_doc.*f.field;
        m_c.SetText(control, m_texts[i]);
        return;
    }
}

void CVolumeInfoPage::OnDateEdited(int control) {
    UpdateData(true);
    for (std::size_t i = 0; i < kDates.size(); ++i) {
        if (kDates[i].control != control) continue;
        std::uint32_t t = 0;
        // While a date is being typed it often does not parse; the document then holds 0 until it
        // does.
        if (!ParseDateField(m_dates[i], t)) t = 0;
        m_doc.SetModifiedFlag();
        m_doc.*kDates[i].field = t;
    }
}

void CVolumeInfoPage::OnDateKillFocus(int control) {
    // Giving the focus back makes another field lose it: that one is not
    // checked meanwhile, so two bad fields cannot bounce the focus forever.
    if (m_bCheckingDate) return;
    UpdateData(true);
    for (std::size_t i = 0; i < kDates.size(); ++i) {
        if (kDates[i].control != control) continue;
        // Used only for the check, since OnDateEdited has already stored the value.
        std::uint32_t t;
        if (ParseDateField(m_dates[i], t)) return;
        // Set before the message box, which takes the focus as well, and held until the focus is
        // back.
        m_bCheckingDate = true;
        Inform(kStrDateFormat);
        m_c.SetFocus(control);
        m_bCheckingDate = false;
    }
}

}  // namespace orv
