// Runtime classes of archived objects.
//
// An archive names the class of each stored object by the class's name and
// schema number (the new-class tag), so a reader needs the set of classes it
// is willing to create. ObjectRegistry is that set: a reader given a registry
// refuses every class name that is not in it and every schema that differs
// from the registered one. It does not create objects itself; callers that
// read object lists know which C++ type each registered class stands for.
//
// Registries are built once and then only read; reading is thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orv {

struct RuntimeClass {
    std::string_view name;
    std::uint16_t schema;
};

class ObjectRegistry {
public:
    ObjectRegistry() = default;
    ObjectRegistry(std::initializer_list<const RuntimeClass*> classes);

    void Add(const RuntimeClass& cls);
    // Exact, case-sensitive match of the stored name; null when unknown.
    const RuntimeClass* Find(std::string_view name) const;

private:
    std::vector<const RuntimeClass*> m_classes;
};

}  // namespace orv
