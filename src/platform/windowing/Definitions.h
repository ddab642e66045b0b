#pragma once
// Window definitions: a window's parts, their classes and their stored
// properties as data. The build turns the readable text form (assets/*.kfm,
// tools/kelmora-kfm) into the binary form below and embeds it; ReadDefinition
// creates every part by class name through the class registry and sets its
// stored properties in definition order.
//
// Binary form (all numbers little-endian; a "name" is 1 length byte and that
// many bytes):
//
//   definition := "KFM0" part
//   part       := class-name part-name property* 0x00 part* 0x00
//   property   := name (not empty) value          (a 0x00 length ends the list)
//   value      := a TValueType byte, then its payload (ClassRegistry.h)
//
// A property name may be a path: "Image.Data" goes through the object
// property "Image" to the property "Data" of the object it holds, which may be
// one that the object's class defines itself (DefineProperties), such as a
// graphic's binary "Data".
//
// Parts nest at most MaxDefinitionDepth deep; every count and length is
// checked against the bytes that are left. A damaged definition fails with
// EReadError "Error reading <part>.<property>: <cause>" (or "Error reading
// <part>: <cause>" when no property is involved).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/ClassRegistry.h"
#include "platform/windowing/Component.h"
#include "platform/windowing/Controls.h"

namespace kelmora {

inline constexpr char DefinitionSignature[4] = {'K', 'F', 'M', '0'};
inline constexpr int MaxDefinitionDepth = 32;

// One part of a definition as the binary form holds it.
struct TDefinitionNode {
    std::string ClassName;
    std::string Name;
    std::vector<std::pair<std::string, TValue>> Properties;
    std::vector<TDefinitionNode> Children;
};

// The binary form; fails as described above.
TDefinitionNode ParseDefinition(std::span<const std::uint8_t> bytes);
// The binary form of node (integers in their smallest type, strings past 255
// bytes as long strings). A name of more than 255 bytes: EWriteError.
std::vector<std::uint8_t> WriteDefinition(const TDefinitionNode& node);

// Reads a definition into root (normally a form under construction): root
// takes the definition's name and properties; every nested part is created
// by its registered class, owned by root, named, parented to the windowed
// part it sits in, and given its properties in order. Event properties name
// methods of methods. While reading, root and every new part have csReading
// and csLoading set; at the end each gets Loaded(), in creation order. On a
// failure the parts made so far stay with root.
void ReadDefinition(TComponent& root, std::span<const std::uint8_t> bytes, const TMethodTable& methods = {});

// Sets one stored property (a path) of instance as the reader does.
void SetStoredProperty(TPersistent& instance, const std::string& path, const TValue& value,
                       const TPropertyContext& context);

// The part name of root as a T; EReadError when it is missing or of another class.
template <class T>
T& FindPart(const TComponent& root, const std::string& name) {
    auto* part = dynamic_cast<T*>(root.FindComponent(name));
    if (part == nullptr) throw EReadError(Format(strings::SPartMissing, name.c_str()));
    return *part;
}

// ---- bindings generated from a definition (kelmora-kfm --parts)

// Whether handler, a member function of Form, takes the arguments of Event
// (an event type, std::function<void(...)>).
template <class Event, class Form, class Handler>
struct THandlerFits : std::false_type {};
template <class Form, class Handler, class... Args>
struct THandlerFits<std::function<void(Args...)>, Form, Handler> : std::is_invocable<Handler, Form&, Args...> {};
template <class Event, class Form, class Handler>
inline constexpr bool HandlesEvent = THandlerFits<Event, Form, Handler>::value;

// Adds handler, called on form, to methods under name as an Event.
template <class Event, class Form, class Handler>
void BindHandler(TMethodTable& methods, std::string name, Form& form, Handler handler) {
    static_assert(HandlesEvent<Event, Form, Handler>, "the handler does not take the event's arguments");
    methods.Add(std::move(name),
                Event([&form, handler](auto&&... args) { (form.*handler)(std::forward<decltype(args)>(args)...); }));
}

// ---- registering component classes

// A component class made for an owner, storing properties.
template <class T>
TPersistentClass ComponentClass(std::string name, std::vector<TPropertyInfo> properties) {
    return {std::move(name), {}, [](TComponent* owner) -> TComponent* { return new T(owner); }, std::move(properties)};
}
template <class T>
void RegisterComponentClass(std::string name, std::vector<TPropertyInfo> properties) {
    RegisterClass(ComponentClass<T>(std::move(name), std::move(properties)));
}

// The stored properties every control has: Left, Top, Width, Height,
// Visible, Enabled, Caption, Color, ParentColor, OnClick (the class's own
// OnClick, whatever its event type). StandardClasses.h adds the rest.
template <class T>
std::vector<TPropertyInfo> ControlProperties() {
    return {
        IntegerProperty<T>("Left", [](T& c, int v) { c.SetLeft(v); }),
        IntegerProperty<T>("Top", [](T& c, int v) { c.SetTop(v); }),
        IntegerProperty<T>("Width", [](T& c, int v) { c.SetWidth(v); }),
        IntegerProperty<T>("Height", [](T& c, int v) { c.SetHeight(v); }),
        BooleanProperty<T>("Visible", [](T& c, bool v) { c.SetVisible(v); }),
        BooleanProperty<T>("Enabled", [](T& c, bool v) { c.SetEnabled(v); }),
        StringProperty<T>("Caption", [](T& c, const std::string& v) { c.SetCaption(v); }),
        IntegerProperty<T>("Color", [](T& c, int v) { c.SetColor(TColor(v)); }),
        BooleanProperty<T>("ParentColor", [](T& c, bool v) { c.SetParentColor(v); }),
        EventProperty<T>("OnClick", &T::OnClick),
    };
}

// Properties with more appended.
inline std::vector<TPropertyInfo> operator+(std::vector<TPropertyInfo> a, std::vector<TPropertyInfo> b) {
    for (auto& p : b) a.push_back(std::move(p));
    return a;
}

// The form's: the control's, ClientWidth, ClientHeight, Font and the events
// OnCreate, OnShow, OnHide, OnActivate, OnDeactivate. A form class of its own
// registers with these: RegisterComponentClass<TMyForm>("TMyForm", FormProperties<TMyForm>()).
template <class T>
std::vector<TPropertyInfo> FormProperties() {
    return ControlProperties<T>() + std::vector<TPropertyInfo>{
                                        IntegerProperty<T>("ClientWidth", [](T& f, int v) { f.SetClientWidth(v); }),
                                        IntegerProperty<T>("ClientHeight", [](T& f, int v) { f.SetClientHeight(v); }),
                                        ObjectProperty<T>("Font", [](T& f) -> TPersistent* { return &f.Font(); }),
                                        EventProperty<T>("OnCreate", &T::OnCreate),
                                        EventProperty<T>("OnShow", &T::OnShow),
                                        EventProperty<T>("OnHide", &T::OnHide),
                                        EventProperty<T>("OnActivate", &T::OnActivate),
                                        EventProperty<T>("OnDeactivate", &T::OnDeactivate),
                                    };
}

// TFont (Name, Height, Color), TForm and TImage (the standard control
// properties, Center, Stretch); the standard controls register with
// RegisterStandardControls (StandardClasses.h).
void RegisterWindowingClasses();

} // namespace kelmora
