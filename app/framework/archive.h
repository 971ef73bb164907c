// The application framework's archive: the byte encodings that project
// files are made of.
//
// Integers are little-endian. A string is its length and its bytes, without
// terminator; the length is one byte below 0xFF, else 0xFF and a u16 below
// 0xFFFE, else 0xFF, the u16 0xFFFF and a u32. A count is a u16 below 0xFFFF,
// else 0xFFFF and a u32. Each archived object is preceded by a class tag:
//   0xFFFF, schema u16, name length u16, name   first object of a class
//   0x8000 | class index                         later objects of that class
//   0x7FFF, 0x80000000 | class index (u32)       the same for big indexes
// Classes and objects share one index counter that starts at 1 for the whole
// archive (0 is the null object): the first class is 1, its first object 2.
//
// ArchiveWriter builds the bytes in memory. ArchiveReader reads from a byte
// span and never trusts it: every length and count is bounded by the bytes
// left, and the first fault sticks (later reads answer zero or empty), so a
// caller reads a run of fields and checks Ok() once. The reader refuses what
// a project file never holds: the null tag, back-references to objects
// already read (the same object twice in a list), the u16 string length
// 0xFFFE (the framework's wide-string escape), unknown classes and schemas.
//
// Not thread-safe; one archive per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/framework/object_registry.h"

namespace orv {

enum class ArchiveError {
    None,
    EndOfFile,      // a field runs past the end of the data
    BadLength,      // a string length escape the archive does not use
    BadCount,       // more list entries than the bytes left could hold
    NullObject,     // the null tag where an object must be
    BackReference,  // a reference to an object already read
    BadIndex,       // a class reference to no class
    UnknownClass,   // a class name that is not registered
    BadSchema,      // a registered class with another schema
    WrongClass,     // an object of a class that does not belong here
    BadValue,       // a field out of its range
};

std::string_view ArchiveErrorName(ArchiveError error);

class ArchiveWriter {
public:
    void PutU8(std::uint8_t value);
    void PutU16(std::uint16_t value);
    void PutU32(std::uint32_t value);
    void PutI32(std::int32_t value);
    void PutBytes(std::span<const std::uint8_t> bytes);
    void PutString(std::string_view text);
    void PutCount(std::size_t count);
    // The class tag of a new object of cls; the object's fields follow.
    void PutObjectTag(const RuntimeClass& cls);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_bytes); }

private:
    struct StoredClass {
        const RuntimeClass* cls;
        std::uint32_t index;
    };
    std::vector<std::uint8_t> m_bytes;
    std::vector<StoredClass> m_classes;
    std::uint32_t m_mapCount = 1;
};

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::int32_t I32();
    std::string String();
    std::uint32_t Count();
    // Reads the class tag of a new object and answers its class, or null
    // after a fault. Checks no more than the tag: the caller decides whether
    // the class belongs where it was found.
    const RuntimeClass* ObjectTag(const ObjectRegistry& registry);

    // Records a fault found by the caller (a field out of range); the first
    // fault is kept.
    void Fail(ArchiveError error);

    bool Ok() const { return m_error == ArchiveError::None; }
    ArchiveError Error() const { return m_error; }
    std::size_t ErrorOffset() const { return m_errorOffset; }
    std::size_t Offset() const { return m_pos; }
    std::size_t Remaining() const { return m_bytes.size() - m_pos; }

private:
    bool Take(std::size_t n);
    const RuntimeClass* ClassAt(std::uint32_t index);

    // Index 0 is the null object; classes and objects take the later slots
    // in the order they were read. A null class marks an object's slot.
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    std::vector<const RuntimeClass*> m_loaded{nullptr};
    ArchiveError m_error = ArchiveError::None;
    std::size_t m_errorOffset = 0;
};

// An object list of T: T has a static RuntimeClass kRuntimeClass and
// Store(ArchiveWriter&) const / Load(ArchiveReader&).
template <class T>
void WriteObjectList(ArchiveWriter& ar, const std::vector<std::unique_ptr<T>>& list) {
    ar.PutCount(list.size());
    for (const auto& item : list) {
        ar.PutObjectTag(T::kRuntimeClass);
        item->Store(ar);
    }
}

// Appends to out only objects read whole; answers ar.Ok(). Every entry
// holds at least its two-byte tag, which bounds the count before any
// object is made.
template <class T>
bool ReadObjectList(ArchiveReader& ar, const ObjectRegistry& registry,
                    std::vector<std::unique_ptr<T>>& out) {
    const std::uint32_t count = ar.Count();
    if (ar.Ok() && count > ar.Remaining() / 2) ar.Fail(ArchiveError::BadCount);
    for (std::uint32_t i = 0; i < count && ar.Ok(); ++i) {
        const RuntimeClass* cls = ar.ObjectTag(registry);
        if (!ar.Ok()) break;
        if (cls != &T::kRuntimeClass) {
            ar.Fail(ArchiveError::WrongClass);
            break;
        }
        auto item = std::make_unique<T>();
        item->Load(ar);
        if (!ar.Ok()) break;
        out.push_back(std::move(item));
    }
    return ar.Ok();
}

}  // namespace orv
