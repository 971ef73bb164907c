/*
 * Gives a window's GTK widget a name in its ATK object; the status bar rebuilds its name from all
 * panes at each text update and sets its role too.
 */
#include "app/framework/accessible_wx.h"

#include <gtk/gtk.h>

namespace orv {

void SetAccessibleName(wxWindow* window, const wxString& name) {
    // Without a GTK handle there is no accessibility object to name.
    if (!window || !window->GetHandle()) return;
    if (AtkObject* acc = gtk_widget_get_accessible(window->GetHandle()))
        atk_object_set_name(acc, name.utf8_str());
}

void CStatusBar::DoUpdateStatusText(int number) {
    wxStatusBar::DoUpdateStatusText(number);
    wxString all;
    for (int i = 0; i < GetFieldsCount(); ++i) {
        if (i) all += " | ";
        all += GetStatusText(i);
    }
    SetAccessibleName(this, all);
    if (GetHandle())
        if (AtkObject* acc = gtk_widget_get_accessible(GetHandle())) atk_object_set_role(acc, ATK_ROLE_STATUSBAR);
}

}  // namespace orv
