#pragma once

namespace skarvion {

// One file descriptor held back from the start, so that a node whose descriptor table is
// full of connections can still save its files and can still accept (and at once close) a
// connection waiting in the listen queue, instead of leaving that queue stuck. It holds
// /dev/null open; lending it closes that, and the lender takes it back afterwards.
class SpareDescriptor {
public:
    SpareDescriptor();
    ~SpareDescriptor();
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;

    // Whether a descriptor is held back right now.
    bool held() const { return fd_ >= 0; }
    // Takes the descriptor back if it is not held (a lend that ended while the table was
    // still full could not); true when it is held afterwards.
    bool refill();

    // Frees the held descriptor for the lifetime of this object and takes it back after (as
    // soon as one is free again).
    class Lend {
    public:
        explicit Lend(SpareDescriptor& spare);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        SpareDescriptor& spare_;
    };

private:
    void release();

    int fd_ = -1;
};

}  // namespace skarvion
