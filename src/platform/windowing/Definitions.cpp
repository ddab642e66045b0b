#include "platform/windowing/Definitions.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/core/ByteOrder.h"
#include "platform/core/Strings.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ImageHolder.h"
#include "platform/windowing/StandardClasses.h"

namespace kelmora {

namespace {

// Every read checked against the end; a short read is "Stream read error".
class TDefinitionCursor {
public:
    explicit TDefinitionCursor(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
    std::size_t Left() const { return FBytes.size() - FAt; }
    std::span<const std::uint8_t> Take(std::size_t count) {
        // Compares with what is left instead of adding to FAt, so a huge stored length can't
        // overflow the check. On failure the position doesn't move.
        if (count > Left()) throw EReadError(strings::SReadError);
        auto out = FBytes.subspan(FAt, count);
        FAt += count;
        return out;
    }
    std::uint8_t Byte() { return Take(1)[0]; }
    std::uint32_t U32() { return GetLE32(Take(4).data()); }
    std::string Text(std::size_t count) {
        auto b = Take(count);
        return std::string(b.begin(), b.end());
    }
    // One length byte, then that many characters. A zero byte gives an empty string, which the
    // callers use as an end mark.
    std::string Name() { return Text(Byte()); }

private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FAt = 0;
};

std::string PartLabel(const TDefinitionNode& node) { return node.Name.empty() ? node.ClassName : node.Name; }

// Call only from inside a catch block: the bare throw needs a current exception, and without one
// the program terminates. Exceptions not derived from std::exception pass through unchanged. With
// property null the message names just the part.
[[noreturn]] void RethrowReading(const std::string& part, const std::string* property) {
    try {
        throw;
    } catch (const std::exception& e) {
        const std::string cause = e.what();
        if (property != nullptr)
            throw EReadError(Format(strings::SErrorReadingProperty, part.c_str(), property->c_str(), cause.c_str()));
        throw EReadError(Format(strings::SErrorReading, part.c_str(), cause.c_str()));
    }
}

TValue ReadValue(TDefinitionCursor& in) {
    TValue v;
    // The cast accepts any byte; unknown ones end up in the default case below.
    v.Type = TValueType(in.Byte());
    switch (v.Type) {
        case TValueType::vaInt8:
            // The cast through int8_t restores the sign: byte 0xFF becomes -1, not 255.
            v.Integer = std::int8_t(in.Byte());
            break;
        case TValueType::vaInt16: {
            auto b = in.Take(2);
            // Low byte first: 0x2C 0x01 gives 300. The step through int16_t restores the sign, so
            // 0xFF 0xFF gives -1.
            v.Integer = std::int16_t(std::uint16_t(b[0] | (b[1] << 8)));
            break;
        }
        case TValueType::vaInt32:
            v.Integer = std::int32_t(in.U32());
            break;
        case TValueType::vaString:
            v.Text = in.Name();
            break;
        case TValueType::vaLString:
            // The 32-bit length is checked against the remaining bytes before the string is built,
            // so a false length fails without a large allocation.
            v.Text = in.Text(in.U32());
            break;
        case TValueType::vaIdent:
            v.Text = in.Name();
            if (v.Text.empty()) InvalidPropertyValue();
            break;
        case TValueType::vaFalse:
        // The type byte is the whole value; nothing follows it.
        case TValueType::vaTrue:
            break;
        case TValueType::vaBinary: {
            auto b = in.Take(in.U32());
            v.Bytes.assign(b.begin(), b.end());
            break;
        }
        case TValueType::vaSet:
            // Names are read until an empty one, so an empty set is a single zero byte.
            for (std::string e = in.Name(); !e.empty(); e = in.Name()) v.Elements.push_back(std::move(e));
            break;
        default:
            InvalidPropertyValue();
    }
    return v;
}

// A part whose class name's length byte was read already.
TDefinitionNode ReadPart(TDefinitionCursor& in, std::uint8_t classLength, int depth, const std::string& enclosing) {
    TDefinitionNode node;
    try {
        // Bounds the recursion, so deeply nested input can't exhaust the stack. The root has depth
        // 0.
        if (depth > MaxDefinitionDepth) throw EReadError(Format(strings::SDefinitionTooDeep, MaxDefinitionDepth));
        if (classLength == 0) InvalidPropertyValue();
        node.ClassName = in.Text(classLength);
        node.Name = in.Name();
    } catch (...) {
        // Until the class name is known, the enclosing part is the best label available.
        RethrowReading(node.ClassName.empty() ? enclosing : node.ClassName, nullptr);
    }
    const std::string part = PartLabel(node);
    for (;;) {
        std::string property;
        try {
            property = in.Name();
            if (property.empty()) break;
            TValue value = ReadValue(in);
            node.Properties.emplace_back(std::move(property), std::move(value));
        } catch (...) {
            // An empty property here means its name could not be read, so only the part can be
            // named.
            if (property.empty()) RethrowReading(part, nullptr);
            RethrowReading(part, &property);
        }
    }
    for (;;) {
        std::uint8_t next = 0;
        try {
            next = in.Byte();
        } catch (...) {
            RethrowReading(part, nullptr);
        }
        // Zero ends the children; any other value is already the next child's class name length.
        if (next == 0) break;
        node.Children.push_back(ReadPart(in, next, depth + 1, part));
    }
    return node;
}

// ---- writing

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
    // The length has to fit in one byte. The message quotes at most 64 characters of the name.
    if (name.size() > 255) throw EWriteError(Format(strings::SNameTooLong, name.substr(0, 64).c_str()));
    out.push_back(std::uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// Takes 64 bits so that an oversized length is refused instead of being cut to 32 bits. Bytes go
// out lowest first: 300 becomes 2C 01 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) throw EWriteError(strings::SWriteError);
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void PutValue(std::vector<std::uint8_t>& out, const TValue& v) {
    switch (v.Type) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
            // The stored width follows from the value, not from v.Type: 100 takes one byte, 200
            // takes two, 40000 takes four. An integer read in a wide form may therefore be written
            // back in a narrower one.
            if (v.Integer >= -128 && v.Integer <= 127) {
                out.push_back(std::uint8_t(TValueType::vaInt8));
                out.push_back(std::uint8_t(v.Integer));
            } else if (v.Integer >= -32768 && v.Integer <= 32767) {
                out.push_back(std::uint8_t(TValueType::vaInt16));
                out.push_back(std::uint8_t(v.Integer));
                out.push_back(std::uint8_t(v.Integer >> 8));
            } else if (v.Integer >= std::numeric_limits<std::int32_t>::min() &&
                       v.Integer <= std::numeric_limits<std::int32_t>::max()) {
                out.push_back(std::uint8_t(TValueType::vaInt32));
                // The casts turn a negative value into its 32-bit pattern, -40000 into 0xFFFF63C0.
                // Passed directly, it would widen to a huge 64-bit number and PutU32 would refuse
                // it.
                PutU32(out, std::uint32_t(std::int32_t(v.Integer)));
            } else {
                throw EWriteError(strings::SInvalidPropertyValue);
            }
            break;
        case TValueType::vaString:
        case TValueType::vaLString:
            // Here too the size decides: 255 characters still fit the one-byte length, 256 need
            // the long form.
            if (v.Text.size() <= 255) {
                out.push_back(std::uint8_t(TValueType::vaString));
                out.push_back(std::uint8_t(v.Text.size()));
            } else {
                out.push_back(std::uint8_t(TValueType::vaLString));
                PutU32(out, v.Text.size());
            }
            out.insert(out.end(), v.Text.begin(), v.Text.end());
            break;
        case TValueType::vaIdent:
            out.push_back(std::uint8_t(v.Type));
            PutName(out, v.Text);
            break;
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            out.push_back(std::uint8_t(v.Type));
            break;
        case TValueType::vaBinary:
            out.push_back(std::uint8_t(v.Type));
            PutU32(out, v.Bytes.size());
            out.insert(out.end(), v.Bytes.begin(), v.Bytes.end());
            break;
        case TValueType::vaSet:
            out.push_back(std::uint8_t(v.Type));
            for (const std::string& e : v.Elements) {
                // An empty element would be read back as the end of the set.
                if (e.empty()) throw EWriteError(strings::SInvalidPropertyValue);
                PutName(out, e);
            }
            out.push_back(0);
            break;
        default:
            throw EWriteError(strings::SInvalidPropertyValue);
    }
}

void PutPart(std::vector<std::uint8_t>& out, const TDefinitionNode& node) {
    // A class name of length zero would read as the end of the parent's child list. The part's own
    // name may be empty.
    if (node.ClassName.empty()) throw EWriteError(strings::SInvalidPropertyValue);
    PutName(out, node.ClassName);
    PutName(out, node.Name);
    for (const auto& [name, value] : node.Properties) {
        // An empty property name would end the list early on reading.
        if (name.empty()) throw EWriteError(strings::SInvalidPropertyValue);
        PutName(out, name);
        PutValue(out, value);
    }
    out.push_back(0);
    for (const auto& child : node.Children) PutPart(out, child);
    out.push_back(0);
}

// ---- creating the parts

// Finds the one defined property a path ends in and reads its value.
class TReadFiler : public TFiler {
public:
    TReadFiler(const std::string& name, const TValue& value) : FName(name), FValue(value) {}
    bool Found = false;
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>&, bool) override {
        if (Found || !SameText(name, FName)) return;
        Found = true;
        if (FValue.Type != TValueType::vaBinary) InvalidPropertyValue();
        TMemoryStream data;
        if (!FValue.Bytes.empty()) data.WriteBuffer(FValue.Bytes.data(), FValue.Bytes.size());
        // Writing left the position at the end; readData has to start at the first byte.
        data.SetPosition(0);
        readData(data);
    }

private:
    const std::string& FName;
    const TValue& FValue;
};

// Looks up by the instance's own ClassName, so the result depends on the actual class. Null means
// either an unregistered class or an unknown property.
const TPropertyInfo* StoredPropertyOf(const TPersistent& instance, const std::string& name) {
    const TPersistentClass* cls = GetClass(instance.ClassName());
    return cls ? cls->FindProperty(name) : nullptr;
}

class TMethodContext : public TPropertyContext {
public:
    explicit TMethodContext(const TMethodTable& methods) : FMethods(methods) {}
    const std::any* FindMethod(const std::string& name) const override { return FMethods.Find(name); }

private:
    const TMethodTable& FMethods;
};

struct TReading {
    TComponent& Root;
    const TPropertyContext& Context;
    // Every part made so far, in creation order, so a parent comes before its children.
    // ReadDefinition uses it to finish loading and to clear the reading flags.
    std::vector<TComponent*> Created; // Root first
};

void SetProperties(TComponent& part, const TDefinitionNode& node, const TPropertyContext& context) {
    const std::string label = PartLabel(node);
    for (const auto& [path, value] : node.Properties) {
        try {
            SetStoredProperty(part, path, value, context);
        } catch (...) {
            RethrowReading(label, &path);
        }
    }
}

// Each child is created, named, parented and given its properties before its own children are
// read. Depth first, in stored order, which also fixes the drawing order of sibling controls.
void ReadChildren(TReading& r, TComponent& container, const TDefinitionNode& node) {
    for (const TDefinitionNode& child : node.Children) {
        const std::string part = PartLabel(child);
        TComponent* made = nullptr;
        try {
            // Names must be unique across the whole root, not just among siblings. Unnamed parts
            // skip the check.
            if (!child.Name.empty() && r.Root.FindComponent(child.Name) != nullptr)
                throw EReadError(Format(strings::SDuplicateName, child.Name.c_str()));
            const TPersistentClass& cls = FindClass(child.ClassName);
            if (!cls.CreateComponent) throw EReadError(Format(strings::SNotAComponentClass, cls.Name.c_str()));
            // The root owns every part, however deep it is nested; container matters only as the
            // visual parent.
            made = cls.CreateComponent(&r.Root);
            // Recorded before the reading flag is set, so the flag is cleared even if a later step
            // throws.
            r.Created.push_back(made);
            made->SetReading(true);
            made->Loading();
            made->SetName(child.Name);
            // Only a control inside a windowed control gets a parent. Other components are tied to
            // the root by ownership alone.
            if (auto* control = dynamic_cast<TControl*>(made))
                if (auto* parent = dynamic_cast<TWinControl*>(&container)) control->SetParent(parent);
        } catch (...) {
            RethrowReading(part, nullptr);
        }
        SetProperties(*made, child, r.Context);
        ReadChildren(r, *made, child);
    }
}

} // namespace

TDefinitionNode ParseDefinition(std::span<const std::uint8_t> bytes) {
    TDefinitionCursor in(bytes);
    std::uint8_t length = 0;
    try {
        // The length test comes first, so input shorter than the signature is reported as not
        // being a definition, not as a short read.
        if (in.Left() < sizeof DefinitionSignature || std::memcmp(in.Take(sizeof DefinitionSignature).data(),
                                                                  DefinitionSignature, sizeof DefinitionSignature) != 0)
            throw EReadError(strings::SNotADefinition);
        length = in.Byte();
    } catch (...) {
        RethrowReading("definition", nullptr);
    }
    TDefinitionNode root = ReadPart(in, length, 0, "definition");
    // The root part must use up the input exactly; leftover bytes are an error.
    if (in.Left() != 0)
        throw EReadError(Format(strings::SErrorReading, PartLabel(root).c_str(), strings::SDataAfterDefinition));
    return root;
}

std::vector<std::uint8_t> WriteDefinition(const TDefinitionNode& node) {
    std::vector<std::uint8_t> out(std::begin(DefinitionSignature), std::end(DefinitionSignature));
    PutPart(out, node);
    return out;
}

// Walks a dotted path: for "Font.Height" the loop moves target to the object behind "Font", and
// last becomes "Height". Registered properties come first; only when none matches is the object
// asked for a binary property of that name.
void SetStoredProperty(TPersistent& instance, const std::string& path, const TValue& value,
                       const TPropertyContext& context) {
    TPersistent* target = &instance;
    std::size_t from = 0;
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', from)) {
        const TPropertyInfo* info = StoredPropertyOf(*target, path.substr(from, dot - from));
        if (info == nullptr || info->Kind != TPropertyKind::pkObject)
            throw EReadError(Format(strings::SUnknownProperty, path.c_str()));
        target = info->Get(*target);
        // The object property exists but currently holds nothing to set values on.
        if (target == nullptr) InvalidPropertyValue();
        from = dot + 1;
    }
    const std::string last = path.substr(from);
    // Catches an empty path and one ending in a dot, such as "Font.".
    if (last.empty()) throw EReadError(Format(strings::SUnknownProperty, path.c_str()));
    if (const TPropertyInfo* info = StoredPropertyOf(*target, last)) {
        // The path stopped at an object; only its own properties can take values.
        if (info->Kind != TPropertyKind::pkValue) InvalidPropertyValue();
        info->Set(*target, value, context);
        return;
    }
    TReadFiler filer(last, value);
    target->DefineProperties(filer);
    if (!filer.Found) throw EReadError(Format(strings::SUnknownProperty, path.c_str()));
}

void ReadDefinition(TComponent& root, std::span<const std::uint8_t> bytes, const TMethodTable& methods) {
    // Parsing finishes before root is touched, so malformed bytes leave it unchanged.
    const TDefinitionNode node = ParseDefinition(bytes);
    const TMethodContext context(methods);
    TReading reading{root, context, {&root}};
    // Clears the reading flag of every recorded part on each way out, exceptions included. It
    // refers to reading.Created, so it must be declared after reading in order to be destroyed
    // first.
    struct EndReading {
        std::vector<TComponent*>& Parts;
        ~EndReading() {
            for (TComponent* c : Parts) c->SetReading(false);
        }
    } end{reading.Created};
    root.SetReading(true);
    root.Loading();
    // An unnamed definition leaves the root's present name alone.
    if (!node.Name.empty()) root.SetName(node.Name);
    SetProperties(root, node, context);
    ReadChildren(reading, root, node);
    // Runs after the whole tree is built, so Loaded can rely on all parts and properties being
    // there. The flag drops just before each part's own Loaded: during the root's call the other
    // parts are still marked as reading.
    for (TComponent* c : reading.Created) {
        c->SetReading(false);
        c->Loaded();
    }
}

// The strings here are the names definitions must use: class names are matched when parts are
// created, property names when a path is resolved. A property left out can still be read only if
// the object defines it as binary.
void RegisterWindowingClasses() {
    RegisterClass(PersistentClass<TFont>(
        "TFont", {
                     StringProperty<TFont>("Name", [](TFont& f, const std::string& v) { f.SetName(v); }),
                     IntegerProperty<TFont>("Height", [](TFont& f, int v) { f.SetHeight(v); }),
                     IntegerProperty<TFont>("Color", [](TFont& f, int v) { f.SetColor(TColor(v)); }),
                 }));
    RegisterComponentClass<TForm>("TForm", FormProperties<TForm>());
    RegisterComponentClass<TImage>(
        "TImage", StandardControlProperties<TImage>() +
                      std::vector<TPropertyInfo>{
                          BooleanProperty<TImage>("Center", [](TImage& i, bool v) { i.SetCenter(v); }),
                          BooleanProperty<TImage>("Stretch", [](TImage& i, bool v) { i.SetStretch(v); }),
                      });
}

} // namespace kelmora
