// Printing the sleeve through the toolkit: its printer draws through cairo
// on this platform, so the pages go through the same cairo canvas as the
// PDF files; the preview draws each page into an image first.
#include <cairo.h>

#include <wx/print.h>
#include <wx/printdlg.h>
#include <wx/rawbmp.h>

#include <cmath>

#include "app/shell/project_document.h"
#include "app/sleeve/sleeve_page_wx.h"
#include "app/sleeve/sleeve_pdf.h"
#include "app/sleeve/sleeve_print.h"

namespace orv {

namespace {

// Keeps one set of print settings for the whole run, so that what was confirmed in the print
// dialog is there for the next print or preview. Landscape is set again on each call because
// PrintSleeve replaces the whole object with the settings the dialog returned.
wxPrintData& SleevePrintData() {
    static wxPrintData data;
    data.SetOrientation(wxLANDSCAPE);
    return data;
}

class SleevePrintout final : public wxPrintout {
public:
    explicit SleevePrintout(COrvProDoc& doc) : wxPrintout("Sleeve"), m_doc(doc) {}
    bool HasPage(int page) override { return page == 1 || page == 2; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *from = 1;
        *maxPage = *to = 2;
    }
    bool OnPrintPage(int page) override {
        wxDC* dc = GetDC();
        if (!dc) return false;
        int ppiX = 0, ppiY = 0, w = 0, h = 0;
        GetPPIPrinter(&ppiX, &ppiY);
        GetPageSizePixels(&w, &h);
        if (ppiX <= 0 || ppiY <= 0) return false;
        // A twip is 1/1440 inch, so the size is pixels * 1440 / ppi: 3,508 pixels at 300 ppi give
        // 16,838.4, rounded to 16,838 twips. The check above keeps a zero ppi out of the division.
        const int pageW = static_cast<int>(std::lround(w * 1440.0 / ppiX));
        const int pageH = static_cast<int>(std::lround(h * 1440.0 / ppiY));
        if (auto* cr = static_cast<cairo_t*>(dc->GetImpl()->GetCairoContext()); cr && !IsPreview()) {
            cairo_save(cr);
            cairo_scale(cr, ppiX / 1440.0, ppiY / 1440.0);
            // The canvas is a temporary that ends with this statement, before the printer's own
            // context gets its saved state back.
            PrintSleevePage(m_doc, page, pageW, pageH, *MakeCairoCanvas(cr));
            cairo_restore(cr);
            return true;
        }
        // The preview: the page drawn into an image of the DC's size.
        int dw = 0, dh = 0;
        dc->GetSize(&dw, &dh);
        if (dw <= 0 || dh <= 0) return false;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, dw, dh);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, double(dw) / pageW, double(dh) / pageH);
        PrintSleevePage(m_doc, page, pageW, pageH, *MakeCairoCanvas(cr));
        cairo_destroy(cr);
        cairo_surface_flush(s);
        wxImage image(dw, dh);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // An RGB24 pixel is a native-endian 32-bit word with red in bits 16 to 23, green
                // in 8 to 15 and blue in 0 to 7. Rows are stride bytes apart, which can be more
                // than dw * 4.
                const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        cairo_surface_destroy(s);
        dc->DrawBitmap(wxBitmap(image), 0, 0);
        return true;
    }

private:
    COrvProDoc& m_doc;
};

}  // namespace

void PrintSleeve(wxWindow* parent, COrvProDoc& doc, bool withDialog) {
    wxPrintDialogData data(SleevePrintData());
    data.SetMinPage(1);
    data.SetMaxPage(2);
    wxPrinter printer(&data);
    SleevePrintout printout(doc);
    if (printer.Print(parent, &printout, withDialog)) SleevePrintData() = printer.GetPrintDialogData().GetPrintData();
}

void PreviewSleeve(wxWindow* parent, COrvProDoc& doc) {
    wxPrintDialogData data(SleevePrintData());
    // The preview owns both printouts: the first draws on screen, the second prints from the
    // preview window. The frame takes over the preview in turn, so it is deleted here only when no
    // frame gets made.
    auto* preview = new wxPrintPreview(new SleevePrintout(doc), new SleevePrintout(doc), &data);
    if (!preview->IsOk()) {
        delete preview;
        return;
    }
    auto* frame = new wxPreviewFrame(preview, wxGetTopLevelParent(parent), "Print Preview", wxDefaultPosition, wxSize(900, 650));
    frame->InitializeWithModality(wxPreviewFrame_AppModal);
    frame->Show();
}

}  // namespace orv
