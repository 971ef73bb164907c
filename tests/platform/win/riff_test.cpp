// The multimedia RIFF layer: chunk creation with size fix-up and pad bytes,
// descend with its searches and parent bounds, and the buffered file under it.
#include "platform/win/riff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace orv::win;
using Bytes = std::vector<uint8_t>;

// Writes RIFF files with RiffFile and compares them byte for byte, then walks such files with
// Descend and Ascend. A RiffChunk is both request and result: the caller sets the id or form type,
// the call fills in size and offset, and Ascend takes the same object to leave the chunk. Nested
// chunks are therefore closed from the inside out. WriteSample builds the layout that kSample
// spells out, and the descend test reads that layout back. Each test works in its own folder, made
// under the current directory and removed afterwards.
class RiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = (std::filesystem::current_path() / "rifftmp-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    static Bytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const Bytes& b) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a test opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                    std::streamsize(b.size()));
    }
    std::string dir_;
};

// A RIFF "WAVE" with an odd chunk, a LIST "INFO" holding an odd item, and a
// chunk after them, written with sizes left 0 for Ascend to fix.
void WriteSample(RiffFile& f) {
    RiffChunk riff;
    riff.formType = MakeFourCC('W', 'A', 'V', 'E');
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(f.CreateChunk(riff, RiffCreate::Riff), RiffError::None);
    RiffChunk odd;
    odd.id = StringToFourCC("DISP");
    ASSERT_EQ(f.CreateChunk(odd, RiffCreate::Chunk), RiffError::None);
    // Three bytes are an odd length: Ascend writes 3 as the size and adds a pad byte that the size
    // does not count.
    ASSERT_EQ(f.Write("abc", 3), 3);
    ASSERT_EQ(f.Ascend(odd), RiffError::None);
    RiffChunk list;
    list.formType = StringToFourCC("INFO");
    ASSERT_EQ(f.CreateChunk(list, RiffCreate::List), RiffError::None);
    RiffChunk item;
    item.id = StringToFourCC("INAM");
    item.size = 3;  // given right: no fix-up needed
    ASSERT_EQ(f.CreateChunk(item, RiffCreate::Chunk), RiffError::None);
    // The third byte is the terminating null of the literal.
    ASSERT_EQ(f.Write("Hi", 3), 3);
    ASSERT_EQ(f.Ascend(item), RiffError::None);
    // The list's size becomes 4 for "INFO", 8 for the item's header, 3 for its data and 1 for the
    // pad, 16 in all.
    ASSERT_EQ(f.Ascend(list), RiffError::None);
    RiffChunk data;
    data.id = StringToFourCC("data");
    ASSERT_EQ(f.CreateChunk(data, RiffCreate::Chunk), RiffError::None);
    ASSERT_EQ(f.Write("\x01\x02\x03\x04", 4), 4);
    ASSERT_EQ(f.Ascend(data), RiffError::None);
    // The form comes last because its size spans everything before: 4 + 12 + 24 + 12 = 52.
    ASSERT_EQ(f.Ascend(riff), RiffError::None);
}

// Sizes are little-endian. A pad byte counts in the parent's size but not in the chunk's own, so
// the file is 8 + 52 = 60 bytes long.
const Bytes kSample = {
    'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E',   // form: 4 + 12 + 24 + 12
    'D', 'I', 'S', 'P', 3, 0, 0, 0, 'a', 'b', 'c', 0,      // odd chunk and its pad
    'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O',   // "INFO" + 8 + 3 + pad
    'I', 'N', 'A', 'M', 3, 0, 0, 0, 'H', 'i', 0, 0,        // item, pad byte
    'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4,
};

TEST_F(RiffTest, AscendWritesSizesAndPadsOddChunks) {
    // The bytes must not depend on the buffer. With 7, the 8-byte chunk headers cannot fit into it
    // whole.
    for (size_t buffer : {size_t(0), size_t(7), RiffFile::kDefaultBuffer}) {
        SCOPED_TRACE(buffer);
        RiffFile f;
        ASSERT_EQ(f.Open(Path("w.wav"), RiffFile::Mode::Create, buffer), RiffError::None);
        WriteSample(f);
        ASSERT_EQ(f.Close(), RiffError::None);
        EXPECT_EQ(ReadAll(Path("w.wav")), kSample);
    }
}

TEST_F(RiffTest, DescendFindsChunksPastOddOnesAndStaysInItsParent) {
    {
        // There is no Close in this block: w is destroyed at its end, and the reads below need the
        // file to be complete by then.
        RiffFile w;
        ASSERT_EQ(w.Open(Path("r.wav"), RiffFile::Mode::Create), RiffError::None);
        WriteSample(w);
    }
    RiffFile f;
    // A buffer of 5 is smaller than a chunk header, so reading one header takes more than one
    // fill.
    ASSERT_EQ(f.Open(Path("r.wav"), RiffFile::Mode::Read, 5), RiffError::None);
    RiffChunk riff;
    riff.formType = StringToFourCC("WAVE");
    ASSERT_EQ(f.Descend(riff, nullptr, RiffFind::Riff), RiffError::None);
    // The data offset points just past id and size, at the form type; the file position is 4
    // further on, at the first chunk.
    EXPECT_EQ(riff.dataOffset, 8u);
    EXPECT_EQ(f.Tell(), 12u);

    RiffChunk data;
    data.id = StringToFourCC("data");
    // From 12 the search passes "DISP" (8 + 3 + pad, to 24) and the list (8 + 16, to 48), where
    // "data" begins. Without the pad byte it would look for a header at 23.
    ASSERT_EQ(f.Descend(data, &riff, RiffFind::Chunk), RiffError::None);
    EXPECT_EQ(data.size, 4u);
    uint8_t bytes[4];
    ASSERT_EQ(f.Read(bytes, 4), 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);

    // The item inside the list is not found from the form: descend does not
    // enter lists, and after the list comes only "data".
    ASSERT_EQ(f.Seek(12, SEEK_SET), 12);
    RiffChunk inam;
    inam.id = StringToFourCC("INAM");
    EXPECT_EQ(f.Descend(inam, &riff, RiffFind::Chunk), RiffError::ChunkNotFound);

    // A search runs forward from the current position, so each new one starts again at the first
    // chunk.
    ASSERT_EQ(f.Seek(12, SEEK_SET), 12);
    RiffChunk list;
    list.formType = StringToFourCC("INFO");
    ASSERT_EQ(f.Descend(list, &riff, RiffFind::List), RiffError::None);
    // This is the object whose search failed above, so the failed Descend must have left its id as
    // it was.
    ASSERT_EQ(f.Descend(inam, &list, RiffFind::Chunk), RiffError::None);
    EXPECT_EQ(inam.size, 3u);
    ASSERT_EQ(f.Ascend(inam), RiffError::None);
    EXPECT_EQ(f.Tell(), 48u);  // past the item's pad byte
    RiffChunk next;
    // The list ends at 24 + 8 + 16 = 48, which is also the current position. Even a search for any
    // chunk has to stop there, although "data" follows in the file.
    EXPECT_EQ(f.Descend(next, &list, RiffFind::Any), RiffError::ChunkNotFound);
    ASSERT_EQ(f.Ascend(list), RiffError::None);
    ASSERT_EQ(f.Descend(next, &riff, RiffFind::Any), RiffError::None);
    EXPECT_EQ(FourCCToString(next.id), "data");
}

TEST_F(RiffTest, ShortListHasNoFormTypeAndIsPassedOver) {
    // The form's size is 4 + 10 + 12 = 26: its type, a list with 2 bytes of data and a list with
    // 4.
    Bytes b = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'A', 'V', 'E',
               'L', 'I', 'S', 'T', 2, 0, 0, 0, 'I', 'N',
               'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    WriteAll(Path("s.wav"), b);
    RiffFile f;
    ASSERT_EQ(f.Open(Path("s.wav"), RiffFile::Mode::Read), RiffError::None);
    RiffChunk riff;
    riff.formType = StringToFourCC("WAVE");
    ASSERT_EQ(f.Descend(riff, nullptr, RiffFind::Riff), RiffError::None);
    RiffChunk any;
    ASSERT_EQ(f.Descend(any, &riff, RiffFind::Any), RiffError::None);
    EXPECT_EQ(any.size, 2u);
    EXPECT_EQ(any.formType, 0u);
    // The position stays at the start of the data, 12 + 8. Reading four bytes as a form type would
    // run into the next header at 22.
    EXPECT_EQ(f.Tell(), 20u);
    ASSERT_EQ(f.Seek(12, SEEK_SET), 12);
    RiffChunk info;
    info.formType = StringToFourCC("INFO");
    ASSERT_EQ(f.Descend(info, &riff, RiffFind::List), RiffError::None);
    // The second list starts at 22, and its data 8 bytes later.
    EXPECT_EQ(info.dataOffset, 30u);
}

TEST_F(RiffTest, BufferedWritesReadBackAfterSeeks) {
    RiffFile f;
    ASSERT_EQ(f.Open(Path("b.bin"), RiffFile::Mode::Create, 16), RiffError::None);
    Bytes big(100);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    // These 10 bytes fit into the buffer of 16 and have to reach the file ahead of the 90 that
    // follow.
    ASSERT_EQ(f.Write(big.data(), 10), 10);
    ASSERT_EQ(f.Write(big.data() + 10, 90), 90);  // larger than the buffer
    EXPECT_EQ(f.Length(), 100u);
    ASSERT_EQ(f.Seek(5, SEEK_SET), 5);
    ASSERT_EQ(f.Write("\xff", 1), 1);
    // The byte just written at 5 has to show up in the read below, so changing from writing to
    // reading must not lose it.
    ASSERT_EQ(f.Seek(0, SEEK_SET), 0);
    uint8_t back[100];
    ASSERT_EQ(f.Read(back, 100), 100);
    EXPECT_EQ(back[5], 0xff);
    EXPECT_EQ(back[99], 99);
    EXPECT_EQ(f.Read(back, 1), 0);  // at the end
    // Seek returns the new position from the start: 100 - 1 = 99. Of the two bytes then written,
    // one replaces the last byte and one makes the file longer.
    ASSERT_EQ(f.Seek(-1, SEEK_END), 99);
    ASSERT_EQ(f.Write("\xee\xdd", 2), 2);
    EXPECT_EQ(f.Length(), 101u);
    ASSERT_EQ(f.Close(), RiffError::None);
    Bytes all = ReadAll(Path("b.bin"));
    ASSERT_EQ(all.size(), 101u);
    EXPECT_EQ(all[5], 0xff);
    EXPECT_EQ(all[99], 0xee);
    EXPECT_EQ(all[100], 0xdd);
}

TEST_F(RiffTest, OpenModes) {
    RiffFile f;
    // Create makes a file but not the folder it is to lie in.
    EXPECT_EQ(f.Open(Path("missing/x.wav"), RiffFile::Mode::Create), RiffError::CannotOpen);
    EXPECT_EQ(f.Open(Path("none.wav"), RiffFile::Mode::Read), RiffError::CannotOpen);
    // The same object is opened again after two failures, so a failed Open must leave it usable.
    ASSERT_EQ(f.Open(Path("n.wav"), RiffFile::Mode::CreateNew), RiffError::None);
    ASSERT_EQ(f.Close(), RiffError::None);
    EXPECT_EQ(f.Open(Path("n.wav"), RiffFile::Mode::CreateNew), RiffError::CannotOpen);
}

TEST(FourCC, FromStringPadsWithBlanks) {
    EXPECT_EQ(StringToFourCC("fmt"), MakeFourCC('f', 'm', 't', ' '));
    // Characters after the fourth are dropped.
    EXPECT_EQ(StringToFourCC("WAVEX"), MakeFourCC('W', 'A', 'V', 'E'));
    EXPECT_EQ(FourCCToString(MakeFourCC('d', 'a', 't', 'a')), "data");
}

}  // namespace
