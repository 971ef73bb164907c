#include "app/shell/app_cd_type.h"

#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/project_types.h"

namespace orv {

namespace {
bool Valid(int type) { return type >= 0 && type < kCdTypeCount; }
}  // namespace

std::string CdTypeName(int type) {
    return Valid(type) ? LoadString(kCdTypeNameStrings[static_cast<std::size_t>(type)]) : std::string();
}

std::string CdTypeDescription(int type) {
    return Valid(type) ? LoadString(kCdTypeDescriptionStrings[type]) : std::string();
}

int CdTypeChoices::OnOpen() {
    // A value that is no type (never set from outside the dialog) opens on
    // the first type rather than on no item.
    const int chosen = Valid(m_app.m_nChosenCdType) ? m_app.m_nChosenCdType : 0;
    OnFocusChanged(chosen);
    return chosen;
}

void CdTypeChoices::OnFocusChanged(int focused) {
    if (!Valid(focused)) return;
    m_shown = focused;
    m_caption = CdTypeName(focused);
    m_description = CdTypeDescription(focused);
}

bool CdTypeChoices::OnOk(int focused) {
    if (!Valid(focused)) return false;
    m_app.m_nChosenCdType = focused;
    m_app.m_strCdTypeName = CdTypeName(focused);
    return true;
}

}  // namespace orv
