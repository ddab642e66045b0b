#pragma once
// Reference-counted store base. The explicit Reference/Release protocol is
// kept; SharedRef wraps it so that no path can leak or double-release.
#include <cstdint>
#include <utility>

#include "platform/core/Classes.h"

namespace kelmora {

class TSharedImage : public TObject {
public:
    const char* ClassName() const override { return "TSharedImage"; }
    std::int32_t RefCount() const { return FRefCount; }
    void Reference() { ++FRefCount; }
    // Nothing on a null store; otherwise one reference fewer, and the last
    // one empties the store (FreeHandle) and destroys it.
    static void Release(TSharedImage* store) {
        if (store == nullptr) return;
        if (store->FRefCount-- == 1) {
            store->FreeHandle();
            delete store;
        }
    }

protected:
    TSharedImage() = default;
    virtual void FreeHandle() = 0;

private:
    std::int32_t FRefCount = 0;
};

// Holds one reference on a store.
template <class T>
class SharedRef {
public:
    SharedRef() = default;
    explicit SharedRef(T* store) : FStore(store) {
        if (FStore) FStore->Reference();
    }
    SharedRef(const SharedRef& o) : SharedRef(o.FStore) {}
    SharedRef(SharedRef&& o) noexcept : FStore(std::exchange(o.FStore, nullptr)) {}
    SharedRef& operator=(SharedRef o) noexcept {
        std::swap(FStore, o.FStore);
        return *this;
    }
    ~SharedRef() { TSharedImage::Release(FStore); }

    void Reset(T* store = nullptr) { *this = SharedRef(store); }
    T* Get() const { return FStore; }
    T* operator->() const { return FStore; }
    T& operator*() const { return *FStore; }
    explicit operator bool() const { return FStore != nullptr; }

private:
    T* FStore = nullptr;
};

} // namespace kelmora
