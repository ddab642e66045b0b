// Shared stores: reference counts and the one release.
#include <gtest/gtest.h>

#include <utility>

#include "platform/graphics/SharedImage.h"

namespace kelmora {
namespace {

// Counts how often a shared store is freed, so that the test can follow the reference count
// through SharedRef copies and a move and see that the last release alone frees the store.
class CountedStore : public TSharedImage {
public:
    explicit CountedStore(int& freed) : FFreed(freed) {}

protected:
    void FreeHandle() override { ++FFreed; }

private:
    int& FFreed;
};

TEST(SharedImage, LastReleaseFreesOnceAndRefsFollowCopies) {
    int freed = 0;
    auto* store = new CountedStore(freed);
    {
        SharedRef<CountedStore> a(store);
        EXPECT_EQ(store->RefCount(), 1);
        {
            SharedRef<CountedStore> b = a;
            SharedRef<CountedStore> c;
            c = b;
            EXPECT_EQ(store->RefCount(), 3);
            // The move hands over c's reference instead of adding one: a, b and d make 3, and c
            // ends up empty.
            SharedRef<CountedStore> d = std::move(c);
            EXPECT_EQ(store->RefCount(), 3);
            EXPECT_FALSE(c);
        }
        EXPECT_EQ(store->RefCount(), 1);
        EXPECT_EQ(freed, 0);
        a.Reset();
        EXPECT_EQ(freed, 1);
    }
    // Reset already emptied a, so its destructor must not free a second time.
    EXPECT_EQ(freed, 1);
    TSharedImage::Release(nullptr);
}

} // namespace
} // namespace kelmora
