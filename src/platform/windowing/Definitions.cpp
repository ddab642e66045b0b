#include "platform/windowing/Definitions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/graphics/ByteOrder.h"
#include "platform/graphics/Strings.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/ImageHolder.h"
#include "platform/windowing/StandardClasses.h"

namespace kelmora {

namespace {

bool SameText(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Every read checked against the end; a short read is "Stream read error".
class TDefinitionCursor {
public:
    explicit TDefinitionCursor(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    std::size_t Left() const { return FBytes.size() - FAt; }
    std::span<const std::uint8_t> Take(std::size_t Count) {
        if (Count > Left()) throw EReadError(strings::SReadError);
        auto out = FBytes.subspan(FAt, Count);
        FAt += Count;
        return out;
    }
    std::uint8_t Byte() { return Take(1)[0]; }
    std::uint32_t U32() { return GetLE32(Take(4).data()); }
    std::string Text(std::size_t Count) {
        auto b = Take(Count);
        return std::string(b.begin(), b.end());
    }
    std::string Name() { return Text(Byte()); }

private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FAt = 0;
};

std::string PartLabel(const TDefinitionNode& Node) { return Node.Name.empty() ? Node.ClassName : Node.Name; }

[[noreturn]] void RethrowReading(const std::string& Part, const std::string* Property) {
    try {
        throw;
    } catch (const std::exception& e) {
        const std::string cause = e.what();
        if (Property != nullptr)
            throw EReadError(Format(strings::SErrorReadingProperty, Part.c_str(), Property->c_str(), cause.c_str()));
        throw EReadError(Format(strings::SErrorReading, Part.c_str(), cause.c_str()));
    }
}

TValue ReadValue(TDefinitionCursor& In) {
    TValue v;
    v.Type = TValueType(In.Byte());
    switch (v.Type) {
        case TValueType::vaInt8:
            v.Integer = std::int8_t(In.Byte());
            break;
        case TValueType::vaInt16: {
            auto b = In.Take(2);
            v.Integer = std::int16_t(std::uint16_t(b[0] | (b[1] << 8)));
            break;
        }
        case TValueType::vaInt32:
            v.Integer = std::int32_t(In.U32());
            break;
        case TValueType::vaString:
            v.Text = In.Name();
            break;
        case TValueType::vaLString:
            v.Text = In.Text(In.U32());
            break;
        case TValueType::vaIdent:
            v.Text = In.Name();
            if (v.Text.empty()) InvalidPropertyValue();
            break;
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            break;
        case TValueType::vaBinary: {
            auto b = In.Take(In.U32());
            v.Bytes.assign(b.begin(), b.end());
            break;
        }
        case TValueType::vaSet:
            for (std::string e = In.Name(); !e.empty(); e = In.Name()) v.Elements.push_back(std::move(e));
            break;
        default:
            InvalidPropertyValue();
    }
    return v;
}

// A part whose class name's length byte was read already.
TDefinitionNode ReadPart(TDefinitionCursor& In, std::uint8_t ClassLength, int Depth, const std::string& Enclosing) {
    TDefinitionNode node;
    try {
        if (Depth > MaxDefinitionDepth) throw EReadError(Format(strings::SDefinitionTooDeep, MaxDefinitionDepth));
        if (ClassLength == 0) InvalidPropertyValue();
        node.ClassName = In.Text(ClassLength);
        node.Name = In.Name();
    } catch (...) {
        RethrowReading(node.ClassName.empty() ? Enclosing : node.ClassName, nullptr);
    }
    const std::string part = PartLabel(node);
    for (;;) {
        std::string property;
        try {
            property = In.Name();
            if (property.empty()) break;
            TValue value = ReadValue(In);
            node.Properties.emplace_back(std::move(property), std::move(value));
        } catch (...) {
            if (property.empty()) RethrowReading(part, nullptr);
            RethrowReading(part, &property);
        }
    }
    for (;;) {
        std::uint8_t next = 0;
        try {
            next = In.Byte();
        } catch (...) {
            RethrowReading(part, nullptr);
        }
        if (next == 0) break;
        node.Children.push_back(ReadPart(In, next, Depth + 1, part));
    }
    return node;
}

// ---- writing

void PutName(std::vector<std::uint8_t>& Out, const std::string& Name) {
    if (Name.size() > 255) throw EWriteError(Format(strings::SNameTooLong, Name.substr(0, 64).c_str()));
    Out.push_back(std::uint8_t(Name.size()));
    Out.insert(Out.end(), Name.begin(), Name.end());
}

void PutU32(std::vector<std::uint8_t>& Out, std::uint64_t Value) {
    if (Value > std::numeric_limits<std::uint32_t>::max()) throw EWriteError(strings::SWriteError);
    for (int i = 0; i < 4; ++i) Out.push_back(std::uint8_t(Value >> (8 * i)));
}

void PutValue(std::vector<std::uint8_t>& Out, const TValue& V) {
    switch (V.Type) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
            if (V.Integer >= -128 && V.Integer <= 127) {
                Out.push_back(std::uint8_t(TValueType::vaInt8));
                Out.push_back(std::uint8_t(V.Integer));
            } else if (V.Integer >= -32768 && V.Integer <= 32767) {
                Out.push_back(std::uint8_t(TValueType::vaInt16));
                Out.push_back(std::uint8_t(V.Integer));
                Out.push_back(std::uint8_t(V.Integer >> 8));
            } else if (V.Integer >= std::numeric_limits<std::int32_t>::min() &&
                       V.Integer <= std::numeric_limits<std::int32_t>::max()) {
                Out.push_back(std::uint8_t(TValueType::vaInt32));
                PutU32(Out, std::uint32_t(std::int32_t(V.Integer)));
            } else {
                throw EWriteError(strings::SInvalidPropertyValue);
            }
            break;
        case TValueType::vaString:
        case TValueType::vaLString:
            if (V.Text.size() <= 255) {
                Out.push_back(std::uint8_t(TValueType::vaString));
                Out.push_back(std::uint8_t(V.Text.size()));
            } else {
                Out.push_back(std::uint8_t(TValueType::vaLString));
                PutU32(Out, V.Text.size());
            }
            Out.insert(Out.end(), V.Text.begin(), V.Text.end());
            break;
        case TValueType::vaIdent:
            Out.push_back(std::uint8_t(V.Type));
            PutName(Out, V.Text);
            break;
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            Out.push_back(std::uint8_t(V.Type));
            break;
        case TValueType::vaBinary:
            Out.push_back(std::uint8_t(V.Type));
            PutU32(Out, V.Bytes.size());
            Out.insert(Out.end(), V.Bytes.begin(), V.Bytes.end());
            break;
        case TValueType::vaSet:
            Out.push_back(std::uint8_t(V.Type));
            for (const std::string& e : V.Elements) {
                if (e.empty()) throw EWriteError(strings::SInvalidPropertyValue);
                PutName(Out, e);
            }
            Out.push_back(0);
            break;
        default:
            throw EWriteError(strings::SInvalidPropertyValue);
    }
}

void PutPart(std::vector<std::uint8_t>& Out, const TDefinitionNode& Node) {
    if (Node.ClassName.empty()) throw EWriteError(strings::SInvalidPropertyValue);
    PutName(Out, Node.ClassName);
    PutName(Out, Node.Name);
    for (const auto& [name, value] : Node.Properties) {
        if (name.empty()) throw EWriteError(strings::SInvalidPropertyValue);
        PutName(Out, name);
        PutValue(Out, value);
    }
    Out.push_back(0);
    for (const auto& child : Node.Children) PutPart(Out, child);
    Out.push_back(0);
}

// ---- creating the parts

// Finds the one defined property a path ends in and reads its value.
class TReadFiler : public TFiler {
public:
    TReadFiler(const std::string& Name, const TValue& Value) : FName(Name), FValue(Value) {}
    bool Found = false;
    void DefineBinaryProperty(const std::string& Name, const std::function<void(TStream&)>& ReadData,
                              const std::function<void(TStream&)>&, bool) override {
        if (Found || !SameText(Name, FName)) return;
        Found = true;
        if (FValue.Type != TValueType::vaBinary) InvalidPropertyValue();
        TMemoryStream data;
        if (!FValue.Bytes.empty()) data.WriteBuffer(FValue.Bytes.data(), FValue.Bytes.size());
        data.SetPosition(0);
        ReadData(data);
    }

private:
    const std::string& FName;
    const TValue& FValue;
};

const TPropertyInfo* StoredPropertyOf(const TPersistent& Instance, const std::string& Name) {
    const TPersistentClass* cls = GetClass(Instance.ClassName());
    return cls ? cls->FindProperty(Name) : nullptr;
}

class TMethodContext : public TPropertyContext {
public:
    explicit TMethodContext(const TMethodTable& Methods) : FMethods(Methods) {}
    const std::any* FindMethod(const std::string& Name) const override { return FMethods.Find(Name); }

private:
    const TMethodTable& FMethods;
};

struct TReading {
    TComponent& Root;
    const TPropertyContext& Context;
    std::vector<TComponent*> Created; // Root first
};

void SetProperties(TComponent& Part, const TDefinitionNode& Node, const TPropertyContext& Context) {
    const std::string part = PartLabel(Node);
    for (const auto& [path, value] : Node.Properties) {
        try {
            SetStoredProperty(Part, path, value, Context);
        } catch (...) {
            RethrowReading(part, &path);
        }
    }
}

void ReadChildren(TReading& R, TComponent& Container, const TDefinitionNode& Node) {
    for (const TDefinitionNode& child : Node.Children) {
        const std::string part = PartLabel(child);
        TComponent* made = nullptr;
        try {
            if (!child.Name.empty() && R.Root.FindComponent(child.Name) != nullptr)
                throw EReadError(Format(strings::SDuplicateName, child.Name.c_str()));
            const TPersistentClass& cls = FindClass(child.ClassName);
            if (!cls.CreateComponent) throw EReadError(Format(strings::SNotAComponentClass, cls.Name.c_str()));
            made = cls.CreateComponent(&R.Root);
            R.Created.push_back(made);
            made->SetReading(true);
            made->Loading();
            made->SetName(child.Name);
            if (auto* control = dynamic_cast<TControl*>(made))
                if (auto* parent = dynamic_cast<TWinControl*>(&Container)) control->SetParent(parent);
        } catch (...) {
            RethrowReading(part, nullptr);
        }
        SetProperties(*made, child, R.Context);
        ReadChildren(R, *made, child);
    }
}

} // namespace

TDefinitionNode ParseDefinition(std::span<const std::uint8_t> Bytes) {
    TDefinitionCursor in(Bytes);
    std::uint8_t length = 0;
    try {
        if (in.Left() < sizeof DefinitionSignature || std::memcmp(in.Take(sizeof DefinitionSignature).data(),
                                                                  DefinitionSignature, sizeof DefinitionSignature) != 0)
            throw EReadError(strings::SNotADefinition);
        length = in.Byte();
    } catch (...) {
        RethrowReading("definition", nullptr);
    }
    TDefinitionNode root = ReadPart(in, length, 0, "definition");
    if (in.Left() != 0)
        throw EReadError(Format(strings::SErrorReading, PartLabel(root).c_str(), strings::SDataAfterDefinition));
    return root;
}

std::vector<std::uint8_t> WriteDefinition(const TDefinitionNode& Node) {
    std::vector<std::uint8_t> out(std::begin(DefinitionSignature), std::end(DefinitionSignature));
    PutPart(out, Node);
    return out;
}

void SetStoredProperty(TPersistent& Instance, const std::string& Path, const TValue& Value,
                       const TPropertyContext& Context) {
    TPersistent* target = &Instance;
    std::size_t from = 0;
    for (std::size_t dot = Path.find('.'); dot != std::string::npos; dot = Path.find('.', from)) {
        const TPropertyInfo* info = StoredPropertyOf(*target, Path.substr(from, dot - from));
        if (info == nullptr || info->Kind != TPropertyKind::pkObject)
            throw EReadError(Format(strings::SUnknownProperty, Path.c_str()));
        target = info->Get(*target);
        if (target == nullptr) InvalidPropertyValue();
        from = dot + 1;
    }
    const std::string last = Path.substr(from);
    if (last.empty()) throw EReadError(Format(strings::SUnknownProperty, Path.c_str()));
    if (const TPropertyInfo* info = StoredPropertyOf(*target, last)) {
        if (info->Kind != TPropertyKind::pkValue) InvalidPropertyValue();
        info->Set(*target, Value, Context);
        return;
    }
    TReadFiler filer(last, Value);
    target->DefineProperties(filer);
    if (!filer.Found) throw EReadError(Format(strings::SUnknownProperty, Path.c_str()));
}

void ReadDefinition(TComponent& Root, std::span<const std::uint8_t> Bytes, const TMethodTable& Methods) {
    const TDefinitionNode node = ParseDefinition(Bytes);
    const TMethodContext context(Methods);
    TReading reading{Root, context, {&Root}};
    struct EndReading {
        std::vector<TComponent*>& Parts;
        ~EndReading() {
            for (TComponent* c : Parts) c->SetReading(false);
        }
    } end{reading.Created};
    Root.SetReading(true);
    Root.Loading();
    if (!node.Name.empty()) Root.SetName(node.Name);
    SetProperties(Root, node, context);
    ReadChildren(reading, Root, node);
    for (TComponent* c : reading.Created) {
        c->SetReading(false);
        c->Loaded();
    }
}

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
