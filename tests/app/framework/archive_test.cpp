// The archive's encodings and its reader's refusals, on a small object
// class of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/framework/archive.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The least a class needs for the object lists: its static class record, Store and Load. Load must
// read exactly the bytes that Store wrote, because nothing in the archive marks where an object
// ends.
struct Note {
    static const RuntimeClass kRuntimeClass;
    std::uint16_t value = 0;
    void Store(ArchiveWriter& ar) const { ar.PutU16(value); }
    void Load(ArchiveReader& ar) { value = ar.U16(); }
};
// The name and the schema number are what a new class's tag carries; both must match when it is
// read.
const RuntimeClass Note::kRuntimeClass{"CNote", 3};

// Stores no bytes of its own, so in the archive each of its objects is a tag and nothing else.
struct Other {
    static const RuntimeClass kRuntimeClass;
    void Store(ArchiveWriter&) const {}
    void Load(ArchiveReader&) {}
};
const RuntimeClass Other::kRuntimeClass{"COther", 1};

// The reader looks up class names here, so a class left out would be refused as unknown.
const ObjectRegistry kRegistry{&Note::kRuntimeClass, &Other::kRuntimeClass};

// The values are chosen so that their bytes count from 1 to 7 in the order written; -2 follows in
// two's complement, lowest byte first.
TEST(ArchiveTest, IntegersAreLittleEndian) {
    ArchiveWriter ar;
    ar.PutU8(0x01);
    ar.PutU16(0x0302);
    ar.PutU32(0x07060504);
    ar.PutI32(-2);
    EXPECT_EQ(ar.Bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF, 0xFF, 0xFF}));
    ArchiveReader in(ar.Bytes());
    EXPECT_EQ(in.U8(), 0x01);
    EXPECT_EQ(in.U16(), 0x0302);
    EXPECT_EQ(in.U32(), 0x07060504u);
    EXPECT_EQ(in.I32(), -2);
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Remaining(), 0u);
}

// 0xFFFF in the short form announces the long one, so a count of exactly 0xFFFF already needs six
// bytes: the mark and then the count as a u32.
TEST(ArchiveTest, CountForms) {
    struct Case {
        std::size_t count;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0, 0}},
        {0xFFFE, {0xFE, 0xFF}},                       // the largest u16 form
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},     // 0xFFFF, u32
        {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0}},
    };
    for (const Case& c : cases) {
        ArchiveWriter ar;
        ar.PutCount(c.count);
        EXPECT_EQ(ar.Bytes(), c.bytes) << c.count;
        ArchiveReader in(c.bytes);
        EXPECT_EQ(in.Count(), c.count);
        EXPECT_TRUE(in.Ok());
    }
}

TEST(ArchiveTest, StringLengthsAcceptedWhenRead) {
    // The framework reads the longer length forms for short strings too.
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // A length field with all bits set means that a wider one follows: one byte, then a u16, then
    // a u32. The last case passes FF and FF FF before it finds the length 2.
    const Case cases[] = {
        {{0}, ""},
        {{2, 'h', 'i'}, "hi"},
        {{0xFF, 2, 0, 'h', 'i'}, "hi"},
        {{0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'h', 'i'}, "hi"},
    };
    for (const Case& c : cases) {
        ArchiveReader in(c.bytes);
        EXPECT_EQ(in.String(), c.text);
        EXPECT_TRUE(in.Ok());
        // Nothing is left over, so the marks and the length were consumed together with the text.
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(ArchiveTest, ReaderRefusals) {
    struct Case {
        const char* name;
        Bytes bytes;
        ArchiveError error;
        std::size_t offset;
    };
    // The offset is where the text would begin, behind the length: 1, 1 + 2 and 1 + 2 + 4 bytes.
    // The u32 case has the largest length there is; added to offset 7 in 32 bits it would wrap
    // round to 6 and seem to fit. The escape is refused right behind its three bytes.
    const Case cases[] = {
        {"length past the end", {5, 'a', 'b'}, ArchiveError::EndOfFile, 1},
        {"u16 length past the end", {0xFF, 0x00, 0x01, 'a'}, ArchiveError::EndOfFile, 3},
        {"u32 length of 4 GB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, ArchiveError::EndOfFile, 7},
        {"wide-string escape", {0xFF, 0xFE, 0xFF, 0, 0}, ArchiveError::BadLength, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveReader in(c.bytes);
        in.String();
        EXPECT_EQ(in.Error(), c.error);
        EXPECT_EQ(in.ErrorOffset(), c.offset);
    }
}

TEST(ArchiveTest, FirstFaultSticks) {
    // A short field is refused where it starts, and every read after it.
    const Bytes bytes{1, 0, 9, 9};
    ArchiveReader in(bytes);
    EXPECT_EQ(in.U16(), 1);
    // Two of the four bytes needed are there. The read gives 0 and the fault is noted at offset 2,
    // where the field starts.
    EXPECT_EQ(in.U32(), 0u);  // runs past the end
    EXPECT_EQ(in.U8(), 0);    // refused although a byte is left
    EXPECT_EQ(in.String(), "");
    // A later fault replaces neither the first error nor its offset.
    in.Fail(ArchiveError::BadValue);
    EXPECT_EQ(in.Error(), ArchiveError::EndOfFile);
    EXPECT_EQ(in.ErrorOffset(), 2u);
}

// The tag of a class met for the first time: 0xFFFF, the schema 3, the length of the name as a
// u16, and the name without a terminator.
Bytes NewNoteTag() { return {0xFF, 0xFF, 3, 0, 5, 0, 'C', 'N', 'o', 't', 'e'}; }

TEST(ArchiveTest, ObjectListsNumberClassesAndObjectsTogether) {
    std::vector<std::unique_ptr<Note>> notes;
    for (std::uint16_t v : {0x11, 0x22}) notes.push_back(std::make_unique<Note>(Note{v}));
    std::vector<std::unique_ptr<Other>> others;
    others.push_back(std::make_unique<Other>());
    others.push_back(std::make_unique<Other>());

    ArchiveWriter ar;
    WriteObjectList(ar, notes);
    WriteObjectList(ar, others);
    // The same two objects once more: they are written out in full again with new numbers, not as
    // references to the first time.
    WriteObjectList(ar, notes);

    // Classes and objects draw from one row of numbers starting at 1. A known class is written as
    // 0x8000 with its number, so class 1 is 01 80 and class 4 is 04 80.
    Bytes expected{2, 0};                                          // two notes
    for (std::uint8_t b : NewNoteTag()) expected.push_back(b);     // class 1
    expected.insert(expected.end(), {0x11, 0});                    // object 2
    expected.insert(expected.end(), {0x01, 0x80, 0x22, 0});        // class 1, object 3
    expected.insert(expected.end(), {2, 0});                       // two others
    expected.insert(expected.end(), {0xFF, 0xFF, 1, 0, 6, 0, 'C', 'O', 't', 'h', 'e', 'r'});  // class 4
    expected.insert(expected.end(), {0x04, 0x80});                 // object 5, then 6
    expected.insert(expected.end(), {2, 0, 0x01, 0x80, 0x11, 0, 0x01, 0x80, 0x22, 0});
    EXPECT_EQ(ar.Bytes(), expected);

    // One reader has to serve all three lists, as the third names class 1 only by the number it
    // got in the first.
    ArchiveReader in(ar.Bytes());
    std::vector<std::unique_ptr<Note>> a, c;
    std::vector<std::unique_ptr<Other>> b;
    EXPECT_TRUE(ReadObjectList(in, kRegistry, a));
    EXPECT_TRUE(ReadObjectList(in, kRegistry, b));
    EXPECT_TRUE(ReadObjectList(in, kRegistry, c));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1]->value, 0x22);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(c.size(), 2u);
}

TEST(ArchiveTest, BigClassIndexesUseTheLongTag) {
    // 0x7FFE notes push the second class to index 0x7FFF, past the short form.
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < 0x7FFD; ++i) notes.push_back(std::make_unique<Note>());
    std::vector<std::unique_ptr<Other>> others;
    others.push_back(std::make_unique<Other>());
    others.push_back(std::make_unique<Other>());
    ArchiveWriter ar;
    WriteObjectList(ar, notes);   // class 1, objects 2..0x7FFE
    WriteObjectList(ar, others);  // class 0x7FFF, objects 0x8000, 0x8001
    const Bytes& bytes = ar.Bytes();
    // The last object has no bytes of its own, so the final six bytes are its tag: 0x7FFF as a
    // u16, then the class number with the top bit set as a u32. In the short form this number
    // would become 0xFFFF, the mark of a new class.
    const Bytes tail(bytes.end() - 6, bytes.end());
    EXPECT_EQ(tail, (Bytes{0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80}));  // 0x7FFF, 0x80000000 | 0x7FFF

    ArchiveReader in(bytes);
    std::vector<std::unique_ptr<Note>> a;
    std::vector<std::unique_ptr<Other>> b;
    EXPECT_TRUE(ReadObjectList(in, kRegistry, a));
    EXPECT_TRUE(ReadObjectList(in, kRegistry, b));
    EXPECT_EQ(b.size(), 2u);
}

TEST(ArchiveTest, ObjectTagRefusals) {
    // Builds a list of two whose first object is good, taking number 1 for its class and 2 for
    // itself; the tail is then read as the tag of the second.
    auto withNote = [](Bytes tail) {
        Bytes b{2, 0};
        for (std::uint8_t x : NewNoteTag()) b.push_back(x);
        b.insert(b.end(), {0x11, 0});
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        ArchiveError error;
    };
    // Tag 2 would point back to the first object, 0x8002 uses an object's number as a class, and
    // 0x8003 a number not yet given out. COther is in the registry but does not belong in a list
    // of notes. A count of 3 cannot be met by the two bytes that follow it.
    const Case cases[] = {
        {"null", {1, 0, 0, 0}, ArchiveError::NullObject},
        {"object back-reference", withNote({2, 0}), ArchiveError::BackReference},
        {"class index of an object", withNote({0x02, 0x80}), ArchiveError::BadIndex},
        {"class index ahead", withNote({0x03, 0x80}), ArchiveError::BadIndex},
        {"unknown name", {1, 0, 0xFF, 0xFF, 3, 0, 5, 0, 'C', 'N', 'o', 'p', 'e'}, ArchiveError::UnknownClass},
        {"name past the end", {1, 0, 0xFF, 0xFF, 3, 0, 50, 0, 'C'}, ArchiveError::EndOfFile},
        {"other schema", {1, 0, 0xFF, 0xFF, 4, 0, 5, 0, 'C', 'N', 'o', 't', 'e'}, ArchiveError::BadSchema},
        {"wrong class", {1, 0, 0xFF, 0xFF, 1, 0, 6, 0, 'C', 'O', 't', 'h', 'e', 'r'}, ArchiveError::WrongClass},
        {"count beyond the bytes", {3, 0, 0xFF, 0xFF}, ArchiveError::BadCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveReader in(c.bytes);
        std::vector<std::unique_ptr<Note>> out;
        EXPECT_FALSE(ReadObjectList(in, kRegistry, out));
        EXPECT_EQ(in.Error(), c.error) << ArchiveErrorName(in.Error());
    }
}

TEST(ArchiveTest, RegistryMatchesNamesExactly) {
    // The result is the address of the registered record itself, not a copy.
    EXPECT_EQ(kRegistry.Find("CNote"), &Note::kRuntimeClass);
    EXPECT_EQ(kRegistry.Find("cnote"), nullptr);
    // The beginning of a registered name is not enough, nor is the same name in another case.
    EXPECT_EQ(kRegistry.Find("CNot"), nullptr);
}

}  // namespace
}  // namespace orv
