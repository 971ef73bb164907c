// A canvas that records what the sleeve printing draws, with the clip
// depth of each drawing, and measures text as fixed-width cells so that
// positions can be computed by hand.
#pragma once

#include <string>
#include <vector>

#include "app/sleeve/dib.h"
#include "app/sleeve/sleeve_canvas.h"

namespace orv::test {

class RecordingCanvas : public SleeveCanvas {
public:
    static constexpr int kCharWidth = 100;  // twips a character

    struct Op {
        enum Kind { Fill, Line, Text, Bitmap } kind;
        SleeveRect rect{};  // fill, bitmap destination; line ends as left,top-right,bottom
        std::string text;
        int escapement = 0;
        bool dotted = false;
        int clipDepth = 0;
        std::vector<SleeveRect> clips;
    };
    std::vector<Op> ops;
    int height = 0;
    int escapement = 0;
    std::vector<SleeveRect> clips;

    void FillRect(const SleeveRect& r, COLORREF) override { Add({Op::Fill, r}); }
    void Line(int x1, int y1, int x2, int y2, bool dotted, COLORREF) override {
        Op op{Op::Line, {x1, y1, x2, y2}};
        op.dotted = dotted;
        Add(op);
    }
    void SelectFont(const LogFont&, int h, int e, COLORREF) override {
        height = h;
        escapement = e;
    }
    int TextWidth(const std::string& t) override { return static_cast<int>(t.size()) * kCharWidth; }
    int TextHeight() override { return height; }
    void Text(int x, int y, const std::string& t) override {
        Op op{Op::Text, {x, y, x, y}, t};
        op.escapement = escapement;
        Add(op);
    }
    void PushClip(const SleeveRect& r) override { clips.push_back(r); }
    void PopClip() override { clips.pop_back(); }
    void Bitmap(const Dib&, int, int, const SleeveRect& dest) override { Add({Op::Bitmap, dest}); }

    std::vector<const Op*> Of(Op::Kind k) const {
        std::vector<const Op*> out;
        for (const Op& o : ops)
            if (o.kind == k) out.push_back(&o);
        return out;
    }

private:
    void Add(Op op) {
        op.clipDepth = static_cast<int>(clips.size());
        op.clips = clips;
        ops.push_back(std::move(op));
    }
};

}  // namespace orv::test
