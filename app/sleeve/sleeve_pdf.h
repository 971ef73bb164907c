// The sleeve as a PDF file, drawn on cairo: print-to-file and what tests
// measure. Pages are landscape Letter or A4; fonts are found by family
// through fontconfig, so "Arial" prints with its metric twin.
#pragma once

#include <memory>
#include <string>

#include "app/sleeve/sleeve_canvas.h"

namespace orv {

class COrvProDoc;

enum class PaperSize { Letter, A4 };

// Both pages of the sleeve; false when the file cannot be written.
bool PrintSleeveToPdf(const COrvProDoc& doc, const std::string& path, PaperSize paper);

// A canvas over a cairo context already scaled to twips (for the toolkit's
// printer, which draws through cairo on this platform).
std::unique_ptr<SleeveCanvas> MakeCairoCanvas(void* cairoContext);

}  // namespace orv
