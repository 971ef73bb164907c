/*
 * Encodes values into a growing byte vector and decodes them from a span with a cursor. Both sides
 * number classes and objects in step, the writer with m_mapCount and the reader by the size of
 * m_loaded. A later tag names its class by that number, so objects must be read in the order they
 * were written. Byte reads go through Take, which refuses everything after the first fault.
 */
#include "app/framework/archive.h"

namespace orv {

namespace {

// This value also has the kClassTag bit set, so a reader must test for it before testing that bit.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000;
constexpr std::uint16_t kWideStringEscape = 0xFFFE;

}  // namespace

std::string_view ArchiveErrorName(ArchiveError error) {
    switch (error) {
    case ArchiveError::None: return "no error";
    case ArchiveError::EndOfFile: return "unexpected end of file";
    case ArchiveError::BadLength: return "bad string length";
    case ArchiveError::BadCount: return "bad list count";
    case ArchiveError::NullObject: return "null object";
    case ArchiveError::BackReference: return "repeated object";
    case ArchiveError::BadIndex: return "bad class index";
    case ArchiveError::UnknownClass: return "unknown class";
    case ArchiveError::BadSchema: return "unknown schema";
    case ArchiveError::WrongClass: return "object of the wrong class";
    case ArchiveError::BadValue: return "value out of range";
    }
    return "unknown error";
}

// --- writing ---------------------------------------------------------------

void ArchiveWriter::PutU8(std::uint8_t value) { m_bytes.push_back(value); }

void ArchiveWriter::PutU16(std::uint16_t value) {
    // Low byte first: 0x1234 is stored as 34 12.
    PutU8(static_cast<std::uint8_t>(value));
    PutU8(static_cast<std::uint8_t>(value >> 8));
}

void ArchiveWriter::PutU32(std::uint32_t value) {
    PutU16(static_cast<std::uint16_t>(value));
    PutU16(static_cast<std::uint16_t>(value >> 16));
}

void ArchiveWriter::PutI32(std::int32_t value) { PutU32(static_cast<std::uint32_t>(value)); }

void ArchiveWriter::PutBytes(std::span<const std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void ArchiveWriter::PutString(std::string_view text) {
    const std::size_t n = text.size();
    // 254 bytes still take a one-byte length; 300 bytes give FF 2C 01. A length of 0xFFFE must
    // take the u32 form, because as a u16 it would read as the wide-string escape.
    if (n < 0xFF) {
        PutU8(static_cast<std::uint8_t>(n));
    } else if (n < kWideStringEscape) {
        PutU8(0xFF);
        PutU16(static_cast<std::uint16_t>(n));
    } else {
        PutU8(0xFF);
        PutU16(0xFFFF);
        PutU32(static_cast<std::uint32_t>(n));
    }
    PutBytes({reinterpret_cast<const std::uint8_t*>(text.data()), n});
}

void ArchiveWriter::PutCount(std::size_t count) {
    // 0xFFFF announces the long form, so a count of exactly 65535 is written as FF FF FF FF 00 00.
    if (count < 0xFFFF) {
        PutU16(static_cast<std::uint16_t>(count));
    } else {
        PutU16(0xFFFF);
        PutU32(static_cast<std::uint32_t>(count));
    }
}

void ArchiveWriter::PutObjectTag(const RuntimeClass& cls) {
    const StoredClass* known = nullptr;
    // Classes are matched by the address of their RuntimeClass, not by name, so a class must be
    // passed as the same object each time.
    for (const StoredClass& stored : m_classes)
        if (stored.cls == &cls) known = &stored;
    if (known) {
        // The short form ends at index 0x7FFE, which gives 0xFFFE and so cannot be mistaken for
        // the new-class tag. Index 5 gives 0x8005.
        if (known->index < kBigObjectTag) {
            PutU16(static_cast<std::uint16_t>(kClassTag | known->index));
        } else {
            PutU16(kBigObjectTag);
            PutU32(kBigClassTag | known->index);
        }
    } else {
        PutU16(kNewClassTag);
        PutU16(cls.schema);
        PutU16(static_cast<std::uint16_t>(cls.name.size()));
        PutBytes({reinterpret_cast<const std::uint8_t*>(cls.name.data()), cls.name.size()});
        // The class takes its number before its object does. Two objects of a first class use up
        // 1, 2 and 3, so the next new class gets 4.
        m_classes.push_back({&cls, m_mapCount++});
    }
    // The object takes the next index, although nothing refers back to it:
    // the numbering of later classes depends on it.
    ++m_mapCount;
}

// --- reading ---------------------------------------------------------------

void ArchiveReader::Fail(ArchiveError error) {
    // Later faults are often only consequences of the first, so its kind and offset are kept.
    if (m_error != ArchiveError::None) return;
    m_error = error;
    m_errorOffset = m_pos;
}

bool ArchiveReader::Take(std::size_t n) {
    if (!Ok()) return false;
    // Comparing with the bytes left, instead of adding n to the cursor, cannot overflow for a huge
    // n. The cursor stays put; the caller advances it.
    if (n > Remaining()) {
        Fail(ArchiveError::EndOfFile);
        return false;
    }
    return true;
}

std::uint8_t ArchiveReader::U8() {
    if (!Take(1)) return 0;
    return m_bytes[m_pos++];
}

std::uint16_t ArchiveReader::U16() {
    if (!Take(2)) return 0;
    const std::uint16_t value =
        static_cast<std::uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return value;
}

std::uint32_t ArchiveReader::U32() {
    if (!Take(4)) return 0;
    const std::uint32_t value = static_cast<std::uint32_t>(m_bytes[m_pos]) |
                                static_cast<std::uint32_t>(m_bytes[m_pos + 1]) << 8 |
                                static_cast<std::uint32_t>(m_bytes[m_pos + 2]) << 16 |
                                static_cast<std::uint32_t>(m_bytes[m_pos + 3]) << 24;
    m_pos += 4;
    return value;
}

std::int32_t ArchiveReader::I32() { return static_cast<std::int32_t>(U32()); }

std::string ArchiveReader::String() {
    std::uint32_t n = U8();
    if (n == 0xFF) {
        n = U16();
        // n keeps the escape value here, but the recorded fault makes Take below refuse, so the
        // result is an empty string.
        if (n == kWideStringEscape) Fail(ArchiveError::BadLength);
        if (n == 0xFFFF) n = U32();
    }
    // The length is checked before the string is allocated, so a false length cannot demand up to
    // 4 GB.
    if (!Take(n)) return {};
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_pos), n);
    m_pos += n;
    return text;
}

std::uint32_t ArchiveReader::Count() {
    std::uint32_t n = U16();
    if (n == 0xFFFF) n = U32();
    // Only the encoding is checked here; ReadObjectList compares the count with the bytes left.
    return Ok() ? n : 0;
}

const RuntimeClass* ArchiveReader::ClassAt(std::uint32_t index) {
    // Refuses the null slot, a slot not yet filled, and a slot that belongs to an object instead
    // of a class.
    if (index == 0 || index >= m_loaded.size() || m_loaded[index] == nullptr) {
        Fail(ArchiveError::BadIndex);
        return nullptr;
    }
    return m_loaded[index];
}

const RuntimeClass* ArchiveReader::ObjectTag(const ObjectRegistry& registry) {
    // Kept so that a null or repeated object is reported at the start of its tag: Fail records the
    // cursor, which is moved back first.
    const std::size_t tagOffset = m_pos;
    const std::uint16_t tag = U16();
    if (!Ok()) return nullptr;

    const RuntimeClass* cls = nullptr;
    if (tag == kNewClassTag) {
        const std::uint16_t schema = U16();
        const std::uint16_t nameLength = U16();
        if (!Take(nameLength)) return nullptr;
        const std::string_view name(reinterpret_cast<const char*>(m_bytes.data() + m_pos),
                                    nameLength);
        // The cursor passes the name only once the class is found, so an unknown class is reported
        // where its name begins.
        cls = registry.Find(name);
        if (!cls) {
            Fail(ArchiveError::UnknownClass);
            return nullptr;
        }
        m_pos += nameLength;
        if (schema != cls->schema) {
            Fail(ArchiveError::BadSchema);
            return nullptr;
        }
        m_loaded.push_back(cls);
    } else {
        // Both class forms are brought to the 32-bit one: 0x8001 becomes 0x80000001, then index 1.
        // A tag without the class bit stays as it is, 0 for null or else an object's number.
        std::uint32_t ref = tag;
        if (tag == kBigObjectTag) {
            ref = U32();
            if (!Ok()) return nullptr;
        } else if (tag & kClassTag) {
            ref = kBigClassTag | (tag & ~kClassTag);
        }
        if (ref == 0) {
            m_pos = tagOffset;
            Fail(ArchiveError::NullObject);
            return nullptr;
        }
        if (!(ref & kBigClassTag)) {
            m_pos = tagOffset;
            Fail(ArchiveError::BackReference);
            return nullptr;
        }
        cls = ClassAt(ref & ~kBigClassTag);
        if (!cls) return nullptr;
    }
    m_loaded.push_back(nullptr);  // the object's own slot
    return cls;
}

}  // namespace orv
