/*
 * Checks a component tree through a subclass that writes to a log as it is destroyed, so each test
 * can compare the exact order of destruction with what it expects. An owner frees what it owns, so
 * the tests create children with new and delete one by hand just where that is the case under
 * test. The remaining tests cover moving a child between owners, state flags and lookup by name.
 * The log is declared ahead of the components, because their destructors still write to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Locales.h"
#include "platform/windowing/Component.h"

namespace kelmora {
namespace {

// Logs its name on destruction, with whether it still saw itself destroying.
class TLogged : public TComponent {
public:
    TLogged(TComponent* aOwner, std::string aName, std::vector<std::string>& log) : TComponent(aOwner), FLog(log) {
        SetName(aName);
    }
    ~TLogged() override {
        // This body runs before the base destructor. A component deleted directly therefore still
        // has its owner and no csDestroying here, while one freed by its owner has lost the first
        // and gained the second.
        FLog.push_back(Name() + (ComponentState().Contains(csDestroying) ? "" : "(not destroying)") +
                       (Owner() ? "(owned)" : ""));
    }

private:
    std::vector<std::string>& FLog;
};

TEST(Component, OwnerDestroysOwnedNewestFirstAndDepthFirst) {
    std::vector<std::string> log;
    {
        // The inner scope ends root's life before the log is compared.
        TLogged root(nullptr, "root", log);
        auto* a = new TLogged(&root, "a", log);
        new TLogged(a, "a1", log);
        new TLogged(a, "a2", log);
        new TLogged(&root, "b", log);
        EXPECT_EQ(root.ComponentCount(), 2);
        EXPECT_EQ(a->ComponentCount(), 2);
    }
    // Each destructor body runs before the owned components go; a child is
    // detached from its owner (and marked destroying) before it dies.
    EXPECT_EQ(log, (std::vector<std::string>{"root(not destroying)", "b", "a", "a2", "a1"}));
}

TEST(Component, DestroyingOwnedComponentDirectlyLeavesOwner) {
    std::vector<std::string> log;
    TLogged root(nullptr, "root", log);
    auto* a = new TLogged(&root, "a", log);
    auto* b = new TLogged(&root, "b", log);
    delete a;
    ASSERT_EQ(root.ComponentCount(), 1);
    // b moves down from index 1 to 0, so index 1 is now out of range.
    EXPECT_EQ(root.Components(0), b);
    EXPECT_THROW(root.Components(1), EListError);
    EXPECT_EQ(log, (std::vector<std::string>{"a(not destroying)(owned)"}));
}

TEST(Component, InsertMovesOwnershipAndRemoveGivesItUp) {
    std::vector<std::string> log;
    TLogged first(nullptr, "first", log);
    TLogged second(nullptr, "second", log);
    auto* c = new TLogged(&first, "Child", log);
    second.InsertComponent(c);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(c->Owner(), &second);
    EXPECT_EQ(second.FindComponent("child"), c);
    EXPECT_EQ(second.FindComponent(""), nullptr);
    second.RemoveComponent(c);
    EXPECT_EQ(c->Owner(), nullptr);
    EXPECT_EQ(second.ComponentCount(), 0);
    // After RemoveComponent no owner will free the child, so the test has to.
    delete c;
    EXPECT_EQ(log, (std::vector<std::string>{"Child(not destroying)"}));
}

TEST(Component, StateFlags) {
    std::vector<std::string> log;
    TLogged root(nullptr, "root", log);
    auto* child = new TLogged(&root, "child", log);
    root.SetReading(true);
    root.Loading();
    root.SetDesigning(true);
    EXPECT_TRUE(root.ComponentState().Contains(csReading));
    EXPECT_TRUE(root.ComponentState().Contains(csLoading));
    // csDesigning reaches the owned child, while csReading stays with root.
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    EXPECT_FALSE(child->ComponentState().Contains(csReading));
    root.SetReading(false);
    root.Loaded();
    root.SetDesigning(false);
    EXPECT_TRUE(root.ComponentState().Empty());
    EXPECT_TRUE(child->ComponentState().Empty());
}

// Names are found in any ASCII letter case, also under a Turkish locale
// (which folds I to dotless ı).
TEST(Component, FindComponentIgnoresAsciiLetterCaseUnderEveryLocale) {
    TComponent owner(nullptr);
    auto* animator = new TComponent(&owner);
    animator->SetName("gif_Animator");
    ForEachTestLocale([&](const std::string& locale) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(owner.FindComponent("GIF_ANIMATOR"), animator);
        EXPECT_EQ(owner.FindComponent("gif_animator"), animator);
        // The bytes C4 B1 are the dotless ı in UTF-8. The literal is split because the f after B1
        // would be read as another hex digit.
        EXPECT_EQ(owner.FindComponent("g\xC4\xB1"
                                      "f_animator"),
                  nullptr);
    });
    if (!HasTurkishLocale()) GTEST_SKIP() << "no tr_TR.UTF-8 locale (Debian's locales-all)";
}

} // namespace
} // namespace kelmora
