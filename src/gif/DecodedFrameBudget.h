#pragma once
// The decoded-frame budget of one image: which frames hold a decoded bitmap,
// from the most recently drawn to the least, what they hold together, and
// which of them go when a frame needs room. It knows frames only through
// their entries and what the image tells it about them (TFrames), so it is
// tested without a GIF.
#include <cstdint>

namespace kelmora {

class TGIFFrame;

// Which decoded frames an image keeps. An animation whose frames together
// take at most WholeAnimationBytes decoded stays decoded, so a small one
// that loops is decoded once. A larger one is decoded as it plays: decoding
// a frame costs a small part of its interval, and playback composes each
// frame onto the screen it keeps, so beside the image's current frame (the
// one the graphic itself draws and takes its palette from) only the
// PlayingFrames drawn last stay (the frame shown and the one before it, whose
// rows the next opaque frame is compared with).
inline constexpr std::int64_t DefaultWholeAnimationBytes = std::int64_t(8) << 20;
inline constexpr int DefaultPlayingFrames = 2;
struct TGIFDecodePolicy {
    std::int64_t WholeAnimationBytes = DefaultWholeAnimationBytes;
    int PlayingFrames = DefaultPlayingFrames;
};

class TDecodedFrameBudget {
public:
    // A frame's place in the budget: held by the frame, linked by the budget.
    class TEntry {
    public:
        explicit TEntry(TGIFFrame* frame = nullptr) : FFrame(frame) {}
        TEntry(const TEntry&) = delete;
        TEntry& operator=(const TEntry&) = delete;

        TGIFFrame* Frame() const { return FFrame; }
        bool Counted() const { return FCounted; }
        std::int64_t Bytes() const { return FBytes; }
        // The budget released the bitmap (its size is then the item's);
        // cleared when the entry is counted or uncounted again.
        bool Released() const { return FReleased; }
        // The entry drawn less recently, in the budget's list.
        const TEntry* Older() const { return FOlder; }

    private:
        friend class TDecodedFrameBudget;
        TGIFFrame* FFrame;
        TEntry* FNewer = nullptr;
        TEntry* FOlder = nullptr;
        bool FCounted = false;
        bool FReleased = false;
        std::int64_t FBytes = 0;
    };

    // What the budget asks of the image whose frames it counts.
    class TFrames {
    public:
        // The frames together are over the policy's WholeAnimationBytes;
        // asked only when the answer matters, as it walks every frame.
        virtual bool DecodesAsItPlays() = 0;
        // The entry's bitmap can go: it can be rebuilt and no caller pins it.
        virtual bool Releasable(const TEntry& entry) = 0;
        // The entry's bitmap goes; the budget then counts it out.
        virtual void Release(TEntry& entry) = 0;

    protected:
        ~TFrames() = default;
    };

    // A frame about to take Bytes more: Keep (that frame) never goes, nor does
    // Current (the image's current frame, outside the policy's count) unless
    // the bytes are over Limit.
    struct TRoom {
        std::int64_t Bytes = 0;
        std::int64_t Limit = 0;
        const TEntry* Keep = nullptr;
        const TEntry* Current = nullptr;
    };

    TDecodedFrameBudget() = default;
    TDecodedFrameBudget(const TDecodedFrameBudget&) = delete;
    TDecodedFrameBudget& operator=(const TDecodedFrameBudget&) = delete;

    // entry holds bytes, now as the most recently drawn.
    void Count(TEntry& entry, std::int64_t bytes);
    // A counted entry was drawn: it becomes the most recently drawn.
    void Touch(TEntry& entry);
    // entry holds nothing the budget counts (its bitmap goes or is replaced).
    void Uncount(TEntry& entry);
    // Releases, from the least recently drawn end, until the frames are
    // within room.Limit with room.Bytes more and, when the image decodes as it
    // plays, no more than the policy's PlayingFrames besides the current one
    // (counting Keep, which is about to be counted). What cannot go is passed
    // over; reaching the end is no error.
    void MakeRoom(const TRoom& room, TFrames& frames);
    // Releases every entry whose bitmap can go.
    void ReleaseAll(TFrames& frames);

    std::int64_t Bytes() const { return FBytes; }
    int Frames() const { return FCount; }
    const TEntry* Newest() const { return FNewest; }
    TGIFDecodePolicy Policy() const { return FPolicy; }
    void SetPolicy(const TGIFDecodePolicy& policy) { FPolicy = policy; }

private:
    void Release(TEntry& entry, TFrames& frames);
    void LinkNewest(TEntry& entry);
    void Unlink(TEntry& entry);

    TEntry* FNewest = nullptr;
    TEntry* FOldest = nullptr;
    std::int64_t FBytes = 0;
    int FCount = 0;
    TGIFDecodePolicy FPolicy;
};

} // namespace kelmora
