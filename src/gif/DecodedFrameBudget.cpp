// The decoded-frame budget: a list through the entries themselves, so
// counting, touching and releasing a frame allocate nothing.
#include "gif/DecodedFrameBudget.h"

#include <algorithm>

namespace kelmora {

void TDecodedFrameBudget::Count(TEntry& entry, std::int64_t bytes) {
    // Uncounting first lets a counted entry be counted again: it leaves the list and gives back
    // its old bytes, so it is neither linked nor summed twice.
    Uncount(entry);
    LinkNewest(entry);
    entry.FCounted = true;
    entry.FBytes = bytes;
    FBytes += bytes;
    ++FCount;
}

void TDecodedFrameBudget::Touch(TEntry& entry) {
    // An uncounted entry is in no list, and unlinking one would set both ends of the list to null.
    if (!entry.FCounted || FNewest == &entry) return;
    Unlink(entry);
    LinkNewest(entry);
}

void TDecodedFrameBudget::Uncount(TEntry& entry) {
    entry.FReleased = false;
    if (!entry.FCounted) return;
    Unlink(entry);
    FBytes -= entry.FBytes;
    --FCount;
    entry.FCounted = false;
    entry.FBytes = 0;
}

void TDecodedFrameBudget::MakeRoom(const TRoom& room, TFrames& frames) {
    const TEntry* current = room.Current;
    const int playing = std::max(FPolicy.PlayingFrames, 0);
    // Keep takes a place before it is counted. With PlayingFrames 2 and three frames counted, the
    // current one among them, others() is 3 - 1 + 1 = 3, so one must go.
    const int incoming = room.Keep != nullptr && room.Keep != current ? 1 : 0;
    auto others = [&] { return FCount - (current != nullptr && current->FCounted ? 1 : 0) + incoming; };
    const bool counted = others() > playing && frames.DecodesAsItPlays();
    auto overBytes = [&] { return FBytes + room.Bytes > room.Limit; };
    auto overCount = [&] { return counted && others() > playing; };
    TEntry* entry = FOldest;
    while ((overBytes() || overCount()) && entry != nullptr) {
        // Read before Release, which clears the entry's links.
        TEntry* newer = entry->FNewer;
        // The current frame goes only for bytes, since releasing it leaves others() unchanged.
        if (entry != room.Keep && frames.Releasable(*entry) && (entry != current || overBytes()))
            Release(*entry, frames);
        entry = newer;
    }
}

void TDecodedFrameBudget::ReleaseAll(TFrames& frames) {
    TEntry* entry = FOldest;
    while (entry != nullptr) {
        TEntry* newer = entry->FNewer;
        if (frames.Releasable(*entry)) Release(*entry, frames);
        entry = newer;
    }
}

void TDecodedFrameBudget::Release(TEntry& entry, TFrames& frames) {
    frames.Release(entry);
    Uncount(entry);
    // Set after Uncount, which clears it.
    entry.FReleased = true;
}

void TDecodedFrameBudget::LinkNewest(TEntry& entry) {
    entry.FNewer = nullptr;
    entry.FOlder = FNewest;
    if (FNewest != nullptr)
        FNewest->FNewer = &entry;
    else
        FOldest = &entry;
    FNewest = &entry;
}

// At either end of the list the budget's own pointer stands in for the missing neighbour.
void TDecodedFrameBudget::Unlink(TEntry& entry) {
    (entry.FNewer != nullptr ? entry.FNewer->FOlder : FNewest) = entry.FOlder;
    (entry.FOlder != nullptr ? entry.FOlder->FNewer : FOldest) = entry.FNewer;
    entry.FNewer = entry.FOlder = nullptr;
}

} // namespace kelmora
