#pragma once
// TComponent: the owner tree. An owner destroys what it owns, newest first.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Classes.h"

namespace kelmora {

// A small set of enumeration values (each below 32).
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr TSet& Include(E e) {
        FBits |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e) {
        FBits &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr unsigned Bit(E e) { return 1u << unsigned(e); }
    unsigned FBits = 0;
};

enum TComponentStateItem { csReading, csLoading, csDesigning, csDestroying };
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent {
public:
    // With an owner, the owner takes the new component and destroys it.
    explicit TComponent(TComponent* aOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return int(FComponents.size()); }
    // Raises EListError when index is out of range.
    TComponent* Components(int index) const;
    // The owned component of that name (case-insensitive), or nullptr.
    TComponent* FindComponent(const std::string& name) const;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }

    TComponentState ComponentState() const { return FComponentState; }
    // The window-definition reader brackets its work with these.
    void SetReading(bool value);
    void Loading() { FComponentState.Include(csLoading); }
    // Reading ended: csLoading is cleared.
    virtual void Loaded() { FComponentState.Exclude(csLoading); }
    // Applies to the owned components too.
    void SetDesigning(bool value);

    // Moves a component into this owner (from its old one, if any).
    void InsertComponent(TComponent* component);
    // Gives up ownership: the caller owns component afterwards.
    void RemoveComponent(TComponent* component);

protected:
    // Destruction has begun: csDestroying is set here and on everything
    // owned. Derived destructors may call it early so that their own teardown
    // sees the flag.
    void Destroying();
    // Destroys the owned components, newest first. Classes whose owned
    // components refer back to them (a form and its controls) call it from
    // their own destructor, while they are still whole.
    void DestroyComponents();

private:
    TComponent* FOwner = nullptr;
    std::vector<std::unique_ptr<TComponent>> FComponents;
    std::string FName;
    TComponentState FComponentState;
};

} // namespace kelmora
