/*
 * Searches the registered classes in the order they were added, so the first of two equal names
 * wins.
 */
#include "app/framework/object_registry.h"

namespace orv {

ObjectRegistry::ObjectRegistry(std::initializer_list<const RuntimeClass*> classes)
    : m_classes(classes) {}

// Only the address is kept; the class must outlive the registry.
void ObjectRegistry::Add(const RuntimeClass& cls) { m_classes.push_back(&cls); }

const RuntimeClass* ObjectRegistry::Find(std::string_view name) const {
    for (const RuntimeClass* cls : m_classes)
        if (cls->name == name) return cls;
    return nullptr;
}

}  // namespace orv
