#pragma once
// Base objects and containers of the platform: TObject, TPersistent with the
// generic assignment path, string lists and owning lists.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

namespace kelmora {

class TFiler;

class TObject {
public:
    virtual ~TObject() = default;
    // The class name as the error texts show it ("TGIFImage").
    virtual const char* ClassName() const { return "TObject"; }
};

// Notification callback: the sender is the only argument.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }

    // Generic path: a class that takes no value of source's kind asks source
    // to assign itself (AssignTo); the default AssignTo refuses with
    // "Cannot assign a %s to a %s".
    virtual void Assign(TPersistent* source);

    // Declares the properties a class stores beyond its declared ones (such
    // as a graphic's binary "Data"); the default declares none.
    virtual void DefineProperties(TFiler&) {}

protected:
    virtual void AssignTo(TPersistent* dest);
    // Raises EConvertError "Cannot assign a <Source or nil> to a <Dest>".
    [[noreturn]] static void AssignError(const TObject* source, const TObject* dest);

    friend class TPersistentAccess;
};

// Raises EListError "List index out of bounds (%d)".
[[noreturn]] void ListIndexError(std::ptrdiff_t index);

// A list of strings (each may hold any bytes, NUL included).
class TStringList : public TObject {
public:
    const char* ClassName() const override { return "TStringList"; }
    int Count() const { return int(FItems.size()); }
    const std::string& Get(int index) const;
    const std::string& operator[](int index) const { return Get(index); }
    void Put(int index, std::string s);
    int Add(std::string s);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Assign(const TStringList& other) { FItems = other.FItems; }
    const std::vector<std::string>& Items() const { return FItems; }
    bool operator==(const TStringList& o) const { return FItems == o.FItems; }

private:
    std::vector<std::string> FItems;
};

// An ordered list that owns its elements.
template <class T>
class TObjectList {
public:
    int Count() const { return int(FItems.size()); }
    T* Get(int index) const {
        if (index < 0 || index >= Count()) ListIndexError(index);
        return FItems[std::size_t(index)].get();
    }
    T* operator[](int index) const { return Get(index); }
    int Add(std::unique_ptr<T> item) {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    // Removes and returns the element; the caller owns it.
    std::unique_ptr<T> Extract(int index) {
        if (index < 0 || index >= Count()) ListIndexError(index);
        auto item = std::move(FItems[std::size_t(index)]);
        FItems.erase(FItems.begin() + index);
        return item;
    }
    void Delete(int index) { Extract(index); }
    // Destroys the elements one by one from the front; each slot is emptied
    // in place, so clearing costs one pass however long the list is.
    void Clear() {
        for (auto& item : FItems) item.reset();
        FItems.clear();
    }
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item) return int(i);
        return -1;
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    // Destroys every element for which Pred holds, in one pass.
    template <class Pred>
    void RemoveIf(Pred pred) {
        std::erase_if(FItems, [&](const std::unique_ptr<T>& item) { return pred(item.get()); });
    }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace kelmora
