// The program's own pictures, drawn in code: the program icon, the toolbar
// images, the icons of the CD types and the welcome box's pictures.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace orv {

wxBitmap ToolbarImage(unsigned commandId);   // 16 x 16
wxBitmap CdTypeImage(int cdType);            // 32 x 32
wxIcon ProgramIcon();                        // 32 x 32
wxBitmap WelcomeImage(int which, int size);  // 0 wizard, 1 new, 2 open

}  // namespace orv
