// The decoded-frame budget alone: sequences of count, touch, uncount, pin,
// make-room and release-all steps on a handful of entries, each row with the
// list it must leave (most recently drawn first), the bytes counted, the
// entries released and how often the whole-animation question was asked.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "gif/DecodedFrameBudget.h"

namespace kelmora {
namespace {

// A small text language drives a TDecodedFrameBudget, and the outcome is compared as text.
// RunSteps turns a row's steps into calls on the budget, the budget calls back into TTestFrames to
// ask about entries and to release them, and ListOf and FlaggedReleased read the result from the
// budget's links and the entries' flags. Each row gets a new budget and new frames, so no row
// depends on an earlier one. Entry numbers in the steps must stay below this count, as the array
// access is unchecked.
constexpr int EntryCount = 5;

// Plays the owner of the frames: it holds the entries the budget links together, answers its
// questions from plain flags and logs the calls. The entries must stay where they are while
// counted, since the list and Index both go by their addresses.
class TTestFrames final : public TDecodedFrameBudget::TFrames {
public:
    std::array<TDecodedFrameBudget::TEntry, EntryCount> Entries;
    std::array<bool, EntryCount> Pinned{};
    // The answer DecodesAsItPlays gives. With true, rows see frames released even though the limit
    // of 1000 has plenty of room.
    bool WholeOver = false;
    int Asks = 0;
    // Entry numbers in the order they were released.
    std::string ReleasedOrder;

    // Pointer distance from the start of the array, so it is valid only for entries of this
    // object.
    int Index(const TDecodedFrameBudget::TEntry& entry) const { return int(&entry - Entries.data()); }
    bool DecodesAsItPlays() override {
        // The number of questions is itself a result: some rows require that none is asked.
        ++Asks;
        return WholeOver;
    }
    bool Releasable(const TDecodedFrameBudget::TEntry& entry) override { return !Pinned[std::size_t(Index(entry))]; }
    // Only writes the log. Unlinking the entry, lowering the byte total and setting the released
    // flag are left to the budget, and the rows check all three.
    void Release(TDecodedFrameBudget::TEntry& entry) override {
        ReleasedOrder += (ReleasedOrder.empty() ? "" : " ") + std::to_string(Index(entry));
    }
};

// Steps, space-separated, N an entry number:
//   cN:B count N holding B bytes   tN touch N   uN uncount N   pN pin N
//   mB[kN][nN] make room for B bytes, keeping N (k) with N the current frame (n)
//   a release all
void RunSteps(const std::string& steps, TDecodedFrameBudget& budget, TTestFrames& frames, std::int64_t limit) {
    std::istringstream in(steps);
    std::string step;
    while (in >> step) {
        // For the bare step "a" this text is empty, the read below fails and number is 0, which
        // that step does not use.
        std::istringstream s(step.substr(1));
        long long number = 0;
        s >> number;
        const char op = step[0];
        if (op == 'a') {
            budget.ReleaseAll(frames);
        } else if (op == 'm') {
            TDecodedFrameBudget::TRoom room;
            room.Bytes = number;
            room.Limit = limit;
            // Reads pairs of tag and entry number until the text runs out: m10k4n0 gives 10 bytes,
            // then Keep on entry 4, then Current on entry 0.
            for (char tag = 0; s >> tag;) {
                int entry = 0;
                s >> entry;
                (tag == 'k' ? room.Keep : room.Current) = &frames.Entries[std::size_t(entry)];
            }
            budget.MakeRoom(room, frames);
        } else {
            TDecodedFrameBudget::TEntry& entry = frames.Entries[std::size_t(number)];
            if (op == 'c') {
                char colon = 0;
                long long bytes = 0;
                s >> colon >> bytes;
                budget.Count(entry, bytes);
            } else if (op == 't') {
                budget.Touch(entry);
            } else if (op == 'u') {
                budget.Uncount(entry);
            } else if (op == 'p') {
                // A pin lives in the test's own array; the budget learns of it only through
                // Releasable.
                frames.Pinned[std::size_t(number)] = true;
            } else {
                // FAIL returns from RunSteps alone, so the row's checks in the caller still run.
                FAIL() << "unknown step " << step;
            }
        }
    }
}

std::string ListOf(const TDecodedFrameBudget& budget, const TTestFrames& frames) {
    std::string list;
    for (const TDecodedFrameBudget::TEntry* e = budget.Newest(); e != nullptr; e = e->Older())
        list += (list.empty() ? "" : " ") + std::to_string(frames.Index(*e));
    return list;
}

std::string FlaggedReleased(const TTestFrames& frames) {
    std::string list;
    // Goes by entry number, not by release order. An entry counted again after its release is in
    // ReleasedOrder but no longer here.
    for (int i = 0; i < EntryCount; ++i)
        if (frames.Entries[std::size_t(i)].Released()) list += (list.empty() ? "" : " ") + std::to_string(i);
    return list;
}

TEST(TDecodedFrameBudget, StepSequences) {
    struct Case {
        const char* Name;
        // Passed with each make-room request, not through the policy.
        std::int64_t Limit;
        // Recent frames kept while playing. The incoming frame takes one of these places, and a
        // counted current frame is kept besides.
        int PlayingFrames;
        bool WholeOver;
        const char* Steps;
        const char* List; // newest first
        std::int64_t Bytes;
        const char* Released; // in release order
        const char* Flagged;  // entries whose Released() holds at the end
        int Asks;
    };
    // In "room over the limit", 30 bytes are counted and 15 asked for: 45 is over 30, releasing
    // entry 0 leaves 35, releasing entry 1 leaves 25, which fits, so entry 2 stays. In "playing
    // keeps current and the last two", the incoming 4 and the recent 3 fill the two places, 0
    // stays as the current frame, and 1 and 2 go although the limit is far off.
    const Case cases[] = {
        {"counted newest first", 1000, 2, false, "c0:10 c1:20 c2:30", "2 1 0", 60, "", "", 0},
        {"touch makes newest", 1000, 2, false, "c0:10 c1:10 c2:10 t0", "0 2 1", 30, "", "", 0},
        {"touch of the newest keeps the order", 1000, 2, false, "c0:10 c1:10 t1", "1 0", 20, "", "", 0},
        {"touch of an uncounted entry is nothing", 1000, 2, false, "c0:10 t1 u1", "0", 10, "", "", 0},
        {"count again replaces the bytes", 1000, 2, false, "c0:10 c1:10 c0:25", "0 1", 35, "", "", 0},
        {"uncount from the middle", 1000, 2, false, "c0:10 c1:10 c2:10 u1", "2 0", 20, "", "", 0},
        {"uncount of both ends", 1000, 2, false, "c0:10 c1:10 c2:10 u0 u2", "1", 10, "", "", 0},
        {"room within the limit releases nothing", 30, 2, false, "c0:10 c1:10 m10", "1 0", 20, "", "", 0},
        {"room over the limit, least recent first", 30, 2, false, "c0:10 c1:10 c2:10 m15", "2", 10, "0 1", "0 1", 1},
        {"room follows touches", 30, 2, false, "c0:10 c1:10 c2:10 t0 m15", "0", 10, "1 2", "1 2", 1},
        {"pinned passed over", 30, 2, false, "c0:10 c1:10 c2:10 p0 m15", "0", 10, "1 2", "1 2", 1},
        {"kept frame never goes", 30, 2, false, "c0:10 c1:10 m25k0", "0", 10, "1", "1", 1},
        {"all pinned: over the limit, no error", 10, 2, false, "c0:10 c1:10 p0 p1 m10", "1 0", 20, "", "", 0},
        {"current goes when over the limit", 20, 2, false, "c0:10 c1:10 m10n0", "1", 10, "0", "0", 0},
        {"not asked within current and the playing frames", 1000, 2, true, "c0:10 c1:10 m10k2n0", "1 0", 20, "", "", 0},
        {"small animation keeps every frame", 1000, 2, false, "c0:10 c1:10 c2:10 c3:10 m10k4n0", "3 2 1 0", 40, "", "",
         1},
        {"playing keeps current and the last two", 1000, 2, true, "c0:10 c1:10 c2:10 c3:10 m10k4n0", "3 0", 20, "1 2",
         "1 2", 1},
        {"an uncounted current takes no place", 1000, 2, true, "c0:10 c1:10 c2:10 m10k3n4", "2", 10, "0 1", "0 1", 1},
        {"the incoming frame takes a place", 1000, 2, true, "c0:10 c1:10 c2:10 m10k3n0", "2 0", 20, "1", "1", 1},
        {"a negative count keeps the current alone", 1000, -1, true, "c0:10 c1:10 m10k2n1", "1", 10, "0", "0", 1},
        {"release all passes pins over", 1000, 2, false, "c0:10 c1:10 c2:10 p1 a", "1", 10, "0 2", "0 2", 0},
        {"count again clears released", 1000, 2, false, "c0:10 c1:10 a c0:10", "0", 10, "0 1", "1", 0},
        {"uncount clears released", 1000, 2, false, "c0:10 a u0", "", 0, "0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDecodedFrameBudget budget;
        // Only the second value changes by row; the first is far above every row's byte total.
        budget.SetPolicy({std::int64_t(1) << 20, c.PlayingFrames});
        TTestFrames frames;
        frames.WholeOver = c.WholeOver;
        RunSteps(c.Steps, budget, frames, c.Limit);
        EXPECT_EQ(ListOf(budget, frames), c.List);
        EXPECT_EQ(budget.Bytes(), c.Bytes);
        // A separate tally from the entries' flags, to hold the budget's own frame total against.
        int counted = 0;
        for (const auto& entry : frames.Entries) counted += entry.Counted() ? 1 : 0;
        EXPECT_EQ(budget.Frames(), counted);
        EXPECT_EQ(frames.ReleasedOrder, c.Released);
        EXPECT_EQ(FlaggedReleased(frames), c.Flagged);
        EXPECT_EQ(frames.Asks, c.Asks);
    }
}

} // namespace
} // namespace kelmora
