#pragma once
// The class registry: classes known by name, so stored window definitions
// and pictures can name them. Each class says how to make one and which
// properties it stores (name -> setter from a typed value), in any order;
// a window definition sets them in its own order.
//
// Registering a class, e.g. a control with two properties of its own on top
// of those every control has (see ControlProperties in the windowing layer):
//
//     auto props = ControlProperties<TMyControl>();
//     props.push_back(BooleanProperty<TMyControl>("Flat", [](TMyControl& c, bool v) { c.SetFlat(v); }));
//     props.push_back(EventProperty<TMyControl>("OnClick", &TMyControl::OnClick));
//     RegisterComponentClass<TMyControl>("TMyControl", std::move(props));
//
// Registration runs on the UI thread, at start-up.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Classes.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"

namespace kelmora {

class TComponent;

// Value types of the binary form of window definitions; each stored value
// starts with one of these bytes.
enum class TValueType : std::uint8_t {
    vaNull = 0x00,   // ends a list
    vaInt8 = 0x02,   // 1 byte, signed
    vaInt16 = 0x03,  // 2 bytes little-endian, signed
    vaInt32 = 0x04,  // 4 bytes little-endian, signed
    vaString = 0x06, // 1 length byte, then the bytes
    vaIdent = 0x07,  // 1 length byte, then the name
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaBinary = 0x0A,  // 4-byte little-endian count, then the bytes
    vaSet = 0x0B,     // names (1 length byte each), ended by an empty one
    vaLString = 0x0C, // 4-byte little-endian length, then the bytes
};

// One stored value as a definition holds it.
struct TValue {
    TValueType Type = TValueType::vaNull;
    std::int64_t Integer = 0;          // vaInt8, vaInt16, vaInt32
    std::string Text;                  // vaString, vaLString, vaIdent
    std::vector<std::string> Elements; // vaSet
    std::vector<std::uint8_t> Bytes;   // vaBinary

    bool IsInteger() const;
    bool IsString() const { return Type == TValueType::vaString || Type == TValueType::vaLString; }
};

// What a property setter may ask of the reader: the methods of the window
// being read, by name, for event properties.
class TPropertyContext {
public:
    virtual ~TPropertyContext() = default;
    // The method (a std::function of the event's type), or nullptr.
    virtual const std::any* FindMethod(const std::string& name) const = 0;
};

// The methods of a window, for event properties: name -> std::function.
// Names compare in any letter case.
struct TMethodTable {
    std::vector<std::pair<std::string, std::any>> Methods;
    void Add(std::string name, std::any method) { Methods.emplace_back(std::move(name), std::move(method)); }
    const std::any* Find(const std::string& name) const;
};

enum class TPropertyKind { pkValue, pkObject };

struct TPropertyInfo {
    std::string Name;
    TPropertyKind Kind = TPropertyKind::pkValue;
    // pkValue: sets the property of instance from value; a value of the
    // wrong type raises EReadError "Invalid property value".
    std::function<void(TPersistent& instance, const TValue& value, const TPropertyContext& context)> Set;
    // pkObject: the object the property holds, whose own properties a path
    // such as "Image.Data" or "Font.Name" goes on to.
    std::function<TPersistent*(TPersistent& instance)> Get;
};

// Declares properties beyond the stored ones (DefineProperties).
class TFiler {
public:
    virtual ~TFiler() = default;
    // The value the object is compared with when written, or nullptr.
    virtual TPersistent* Ancestor() const { return nullptr; }
    // A binary property: readData gets a stream of exactly its bytes;
    // writeData writes them; hasData says whether a writer stores it.
    virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                                      const std::function<void(TStream&)>& writeData, bool hasData) = 0;
};

struct TPersistentClass {
    std::string Name;
    // Makes an object the caller owns (classes that need no owner).
    std::function<std::unique_ptr<TPersistent>()> Create;
    // Makes a component that owner owns (may be empty for non-components).
    std::function<TComponent*(TComponent* owner)> CreateComponent;
    std::vector<TPropertyInfo> Properties;

    // In any letter case; nullptr when the class stores no such property.
    const TPropertyInfo* FindProperty(const std::string& propName) const;
};

// A class of that name is replaced.
void RegisterClass(TPersistentClass persistentClass);
void RegisterClasses(std::vector<TPersistentClass> classes);
void UnRegisterClass(const std::string& name);
// In any letter case; nullptr when none.
const TPersistentClass* GetClass(const std::string& name);
// As GetClass, but EClassNotFound "Class %s not found" when none.
const TPersistentClass& FindClass(const std::string& name);

// A class made without an owner, storing properties.
template <class T>
TPersistentClass PersistentClass(std::string name, std::vector<TPropertyInfo> properties = {}) {
    return {
        std::move(name), [] { return std::unique_ptr<TPersistent>(std::make_unique<T>()); }, {}, std::move(properties)};
}

// ---- property helpers; setter is called as setter(T&, value)

[[noreturn]] void InvalidPropertyValue();
const TPropertyInfo* FindPropertyIn(const std::vector<TPropertyInfo>& properties, const std::string& name);
std::int32_t IntegerOf(const TValue& value);
bool BooleanOf(const TValue& value);
const std::string& StringOf(const TValue& value);
const std::string& IdentOf(const TValue& value);
// Index of name in names (any letter case); InvalidPropertyValue when none.
std::size_t IdentIndex(const std::vector<std::string>& names, const std::string& name);

template <class T>
T& InstanceOf(TPersistent& instance) {
    auto* t = dynamic_cast<T*>(&instance);
    if (t == nullptr) InvalidPropertyValue();
    return *t;
}

template <class T, class F>
TPropertyInfo IntegerProperty(std::string name, F setter) {
    return {
        std::move(name),
        TPropertyKind::pkValue,
        [setter](TPersistent& p, const TValue& v, const TPropertyContext&) { setter(InstanceOf<T>(p), IntegerOf(v)); },
        {}};
}

template <class T, class F>
TPropertyInfo BooleanProperty(std::string name, F setter) {
    return {
        std::move(name),
        TPropertyKind::pkValue,
        [setter](TPersistent& p, const TValue& v, const TPropertyContext&) { setter(InstanceOf<T>(p), BooleanOf(v)); },
        {}};
}

template <class T, class F>
TPropertyInfo StringProperty(std::string name, F setter) {
    return {
        std::move(name),
        TPropertyKind::pkValue,
        [setter](TPersistent& p, const TValue& v, const TPropertyContext&) { setter(InstanceOf<T>(p), StringOf(v)); },
        {}};
}

// An enumeration stored by the names of its values, in the enumeration's order.
template <class T, class E, class F>
TPropertyInfo IdentProperty(std::string name, std::vector<std::string> names, F setter) {
    return {std::move(name),
            TPropertyKind::pkValue,
            [names = std::move(names), setter](TPersistent& p, const TValue& v, const TPropertyContext&) {
                setter(InstanceOf<T>(p), E(IdentIndex(names, IdentOf(v))));
            },
            {}};
}

// A set of enumeration values (S has Include(E)), stored by their names.
template <class T, class S, class E, class F>
TPropertyInfo SetProperty(std::string name, std::vector<std::string> names, F setter) {
    return {std::move(name),
            TPropertyKind::pkValue,
            [names = std::move(names), setter](TPersistent& p, const TValue& v, const TPropertyContext&) {
                if (v.Type != TValueType::vaSet) InvalidPropertyValue();
                S set;
                for (const std::string& e : v.Elements) set.Include(E(IdentIndex(names, e)));
                setter(InstanceOf<T>(p), set);
            },
            {}};
}

// Raw bytes, for a binary property a class declares itself.
template <class T, class F>
TPropertyInfo BinaryProperty(std::string name, F setter) {
    return {std::move(name),
            TPropertyKind::pkValue,
            [setter](TPersistent& p, const TValue& v, const TPropertyContext&) {
                if (v.Type != TValueType::vaBinary) InvalidPropertyValue();
                setter(InstanceOf<T>(p), v.Bytes);
            },
            {}};
}

// An event: the value names a method of the window being read, which must
// be a std::function of exactly the event's type.
template <class T, class Event, class Base>
TPropertyInfo EventProperty(std::string name, Event Base::*member) {
    return {std::move(name),
            TPropertyKind::pkValue,
            [member](TPersistent& p, const TValue& v, const TPropertyContext& c) {
                const std::string& method = IdentOf(v);
                const std::any* found = c.FindMethod(method);
                if (found == nullptr) throw EReadError(Format(strings::SMethodNotFound, method.c_str()));
                const auto* fn = std::any_cast<Event>(found);
                if (fn == nullptr) InvalidPropertyValue();
                InstanceOf<T>(p).*member = *fn;
            },
            {}};
}

// An object property (a font, an image, a picture).
template <class T, class F>
TPropertyInfo ObjectProperty(std::string name, F getter) {
    return {std::move(name), TPropertyKind::pkObject, {}, [getter](TPersistent& p) -> TPersistent* {
                return getter(InstanceOf<T>(p));
            }};
}

} // namespace kelmora
