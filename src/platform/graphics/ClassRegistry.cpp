/*
 * Keeps one process-wide list of class descriptions, looked up by name without regard to case, and
 * turns loosely typed values into checked ones. Registration replaces an entry of the same name,
 * so a name occurs at most once. Lookups come in two strengths: GetClass and the property and
 * method searches answer null for an unknown name, while FindClass and the value readers throw.
 */
#include "platform/graphics/ClassRegistry.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kelmora {

namespace {

// The characters are taken as unsigned because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 may be.
bool SameText(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A local static is built on first use, so classes can be registered from static initialisers in
// other source files whatever order those run in.
std::vector<TPersistentClass>& Classes() {
    static std::vector<TPersistentClass> classes;
    return classes;
}

} // namespace

bool TValue::IsInteger() const {
    return Type == TValueType::vaInt8 || Type == TValueType::vaInt16 || Type == TValueType::vaInt32;
}

const std::any* TMethodTable::Find(const std::string& Name) const {
    for (const auto& [name, method] : Methods)
        if (SameText(name, Name)) return &method;
    return nullptr;
}

const TPropertyInfo* FindPropertyIn(const std::vector<TPropertyInfo>& Properties, const std::string& Name) {
    for (const TPropertyInfo& p : Properties)
        if (SameText(p.Name, Name)) return &p;
    return nullptr;
}

const TPropertyInfo* TPersistentClass::FindProperty(const std::string& PropName) const {
    return FindPropertyIn(Properties, PropName);
}

// A known name is overwritten in place, so pointers from GetClass then see the new description.
// Adding a new name may move the whole list and leave such pointers dangling.
void RegisterClass(TPersistentClass Class) {
    auto& classes = Classes();
    for (auto& c : classes)
        if (SameText(c.Name, Class.Name)) {
            c = std::move(Class);
            return;
        }
    classes.push_back(std::move(Class));
}

void RegisterClasses(std::vector<TPersistentClass> List) {
    for (auto& c : List) RegisterClass(std::move(c));
}

void UnRegisterClass(const std::string& Name) {
    std::erase_if(Classes(), [&](const TPersistentClass& c) { return SameText(c.Name, Name); });
}

const TPersistentClass* GetClass(const std::string& Name) {
    for (const auto& c : Classes())
        if (SameText(c.Name, Name)) return &c;
    return nullptr;
}

const TPersistentClass& FindClass(const std::string& Name) {
    if (const TPersistentClass* c = GetClass(Name)) return *c;
    throw EClassNotFound(Format(strings::SClassNotFound, Name.c_str()));
}

// Never returns, which lets BooleanOf and IdentIndex end with this call and no return value.
void InvalidPropertyValue() { throw EReadError(strings::SInvalidPropertyValue); }

// The range is tested before the cast, so 2147483648 throws instead of turning negative.
std::int32_t IntegerOf(const TValue& Value) {
    if (!Value.IsInteger() || Value.Integer < std::numeric_limits<std::int32_t>::min() ||
        Value.Integer > std::numeric_limits<std::int32_t>::max())
        InvalidPropertyValue();
    return std::int32_t(Value.Integer);
}

bool BooleanOf(const TValue& Value) {
    if (Value.Type == TValueType::vaTrue) return true;
    if (Value.Type == TValueType::vaFalse) return false;
    InvalidPropertyValue();
}

// The reference points into Value and lasts no longer than it does.
const std::string& StringOf(const TValue& Value) {
    if (!Value.IsString()) InvalidPropertyValue();
    return Value.Text;
}

const std::string& IdentOf(const TValue& Value) {
    if (Value.Type != TValueType::vaIdent) InvalidPropertyValue();
    return Value.Text;
}

// Gives the position of the first match; a name not in the list throws, so the result can index
// Names directly.
std::size_t IdentIndex(const std::vector<std::string>& Names, const std::string& Name) {
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (SameText(Names[i], Name)) return i;
    InvalidPropertyValue();
}

} // namespace kelmora
