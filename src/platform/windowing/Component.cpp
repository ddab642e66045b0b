// The component model: ownership, names, notifications and the class registry.
#include "platform/windowing/Component.h"

#include <algorithm>

#include "platform/core/Strings.h"

namespace kelmora {

// Maintains the owner tree: FComponents holds each child in a unique_ptr, FOwner points back, and
// the two are changed together. A child that leaves by RemoveComponent or by its own destructor is
// released from the list, not deleted by it. The csDestroying and csDesigning flags spread down to
// the children present at that moment.
TComponent::TComponent(TComponent* aOwner) {
    if (aOwner != nullptr) aOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    DestroyComponents();
    if (FOwner != nullptr) {
        // Destroyed directly: the owner lets go of it without deleting it.
        auto& list = FOwner->FComponents;
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
        // Without release, erasing the entry would delete this object a second time.
        if (it != list.end()) {
            (void)it->release();
            list.erase(it);
        }
        FOwner = nullptr;
    }
}

void TComponent::Destroying() {
    // Makes repeated calls harmless, so a derived destructor can call it before this class does.
    if (FComponentState.Contains(csDestroying)) return;
    FComponentState.Include(csDestroying);
    for (const auto& c : FComponents) c->Destroying();
}

void TComponent::DestroyComponents() {
    // Newest first; each child is detached before it dies so that its own
    // destructor does not come back to this list.
    while (!FComponents.empty()) {
        // The list is already consistent when the child's destructor runs, and the loop looks at
        // it afresh each time.
        std::unique_ptr<TComponent> child = std::move(FComponents.back());
        FComponents.pop_back();
        child->FOwner = nullptr;
        child.reset();
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) ListIndexError(index);
    return FComponents[std::size_t(index)].get();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Otherwise an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    for (const auto& c : FComponents)
        if (SameText(c->FName, name)) return c.get();
    return nullptr;
}

void TComponent::SetReading(bool value) {
    if (value)
        FComponentState.Include(csReading);
    else
        FComponentState.Exclude(csReading);
}

void TComponent::SetDesigning(bool value) {
    if (value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
    for (const auto& c : FComponents) c->SetDesigning(value);
}

void TComponent::InsertComponent(TComponent* component) {
    if (component == nullptr || component->FOwner == this) return;
    // The old owner releases it first, so two unique_ptrs never hold the same component.
    if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
    FComponents.emplace_back(component);
    component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find_if(FComponents.begin(), FComponents.end(),
                           [component](const auto& p) { return p.get() == component; });
    // Null or a component owned elsewhere is left untouched.
    if (it == FComponents.end()) return;
    (void)it->release();
    FComponents.erase(it);
    component->FOwner = nullptr;
}

} // namespace kelmora
