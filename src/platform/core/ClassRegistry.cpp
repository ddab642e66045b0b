/*
 * Keeps a process-wide list of class descriptions, searched front to back by name in any letter
 * case, and checks stored values before property setters use them. Registration fills the list;
 * lookups hand out pointers into it, not copies. The value readers return the typed content or
 * raise EReadError through InvalidPropertyValue, so a setter never runs with a value of the wrong
 * type.
 */
#include "platform/core/ClassRegistry.h"

#include <algorithm>
#include <limits>

#include "platform/core/Strings.h"

namespace kelmora {

namespace {

// Built on the first call, so registering during static initialisation finds a live list.
std::vector<TPersistentClass>& Classes() {
    static std::vector<TPersistentClass> classes;
    return classes;
}

} // namespace

bool TValue::IsInteger() const {
    return Type == TValueType::vaInt8 || Type == TValueType::vaInt16 || Type == TValueType::vaInt32;
}

const std::any* TMethodTable::Find(const std::string& name) const {
    for (const auto& [entryName, method] : Methods)
        if (SameText(entryName, name)) return &method;
    return nullptr;
}

const TPropertyInfo* FindPropertyIn(const std::vector<TPropertyInfo>& properties, const std::string& name) {
    for (const TPropertyInfo& p : properties)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

const TPropertyInfo* TPersistentClass::FindProperty(const std::string& propName) const {
    return FindPropertyIn(Properties, propName);
}

// Replacing keeps the entry's address but drops its old property list; appending may move every
// entry. Pointers from GetClass or FindProperty should not be held across a registration.
void RegisterClass(TPersistentClass persistentClass) {
    auto& classes = Classes();
    for (auto& c : classes)
        if (SameText(c.Name, persistentClass.Name)) {
            c = std::move(persistentClass);
            return;
        }
    classes.push_back(std::move(persistentClass));
}

void RegisterClasses(std::vector<TPersistentClass> list) {
    for (auto& c : list) RegisterClass(std::move(c));
}

// An unknown name changes nothing; a removal shifts the later entries down.
void UnRegisterClass(const std::string& name) {
    std::erase_if(Classes(), [&](const TPersistentClass& c) { return SameText(c.Name, name); });
}

const TPersistentClass* GetClass(const std::string& name) {
    for (const auto& c : Classes())
        if (SameText(c.Name, name)) return &c;
    return nullptr;
}

const TPersistentClass& FindClass(const std::string& name) {
    if (const TPersistentClass* c = GetClass(name)) return *c;
    throw EClassNotFound(Format(strings::SClassNotFound, name.c_str()));
}

void InvalidPropertyValue() { throw EReadError(strings::SInvalidPropertyValue); }

// The range is checked in 64 bits before narrowing: 2147483648 raises instead of wrapping to
// -2147483648.
std::int32_t IntegerOf(const TValue& value) {
    if (!value.IsInteger() || value.Integer < std::numeric_limits<std::int32_t>::min() ||
        value.Integer > std::numeric_limits<std::int32_t>::max())
        InvalidPropertyValue();
    return std::int32_t(value.Integer);
}

// Integers are not converted: a vaInt8 of 1 raises.
bool BooleanOf(const TValue& value) {
    if (value.Type == TValueType::vaTrue) return true;
    if (value.Type == TValueType::vaFalse) return false;
    InvalidPropertyValue();
}

// The result refers into value and lives no longer than it does.
const std::string& StringOf(const TValue& value) {
    if (!value.IsString()) InvalidPropertyValue();
    return value.Text;
}

const std::string& IdentOf(const TValue& value) {
    if (value.Type != TValueType::vaIdent) InvalidPropertyValue();
    return value.Text;
}

// IdentProperty casts this position to the enumeration, so the order of names matters: "B" in
// {"a", "b"} gives 1.
std::size_t IdentIndex(const std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return i;
    InvalidPropertyValue();
}

} // namespace kelmora
