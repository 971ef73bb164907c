// The Sleeve page window with its Background dialog, and the printing of
// the sleeve through the toolkit's printer and print preview.
#pragma once

class wxWindow;

namespace orv {

class COrvProDoc;
class WxPage;

WxPage* CreateSleevePage(wxWindow* parent, COrvProDoc& doc);

// The Print (with the print dialog), Print direct and Print Preview commands.
void PrintSleeve(wxWindow* parent, COrvProDoc& doc, bool withDialog);
void PreviewSleeve(wxWindow* parent, COrvProDoc& doc);

}  // namespace orv
