/*
 * Implements the channel's blocking push, spare-buffer recycling and abandonment, and PartReader,
 * which pops parts and reads them as one byte stream. The reader takes a part through advance,
 * consumes it through read or next, then hands the buffer back with recycle so that the producer's
 * spare() reuses it. Output that read outgrows is wiped before it is freed.
 */
#include "OmbrixCore/Kdbx/PartChannel.h"

#include <algorithm>

#include "OmbrixCore/Crypto/SecureWipe.h"
#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixCore/Kdbx/KdbxReader.h"

namespace {

// Makes room for `more` bytes behind those `out` holds, wiping the block it outgrows.
void makeRoom(Bytes& out, std::size_t more, std::uint64_t wanted) {
    if (out.capacity() - out.size() >= more) return;
    Bytes bigger;
    // Grows to double the capacity or to exactly what is needed, whichever is larger, but never
    // past `wanted`: with capacity 4, size 4, more 6 and wanted 10, max(8, 10) = 10 and min(10,
    // 10) = 10.
    bigger.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(wanted, std::max(2 * out.capacity(), out.size() + more))));
    bigger.assign(out.begin(), out.end());
    // The old block held plaintext; it is wiped before the swap hands it to `bigger`'s destructor.
    secureWipe(out);
    out.swap(bigger);
}

}  // namespace

PartChannel::PartChannel(std::size_t capacity)
    : capacity_(capacity), maxSpares_(std::min(capacity, defaultCapacity) + 2) {
    // Reserved up front so that recycle's push_back never allocates and can stay noexcept.
    spares_.reserve(maxSpares_);
}

bool PartChannel::push(PlainBytes part) {
    std::unique_lock lock(mutex_);
    // Blocks while the queue is full; abandon() wakes it so it returns false instead of waiting
    // forever.
    changed_.wait(lock, [&] { return abandoned_ || parts_.size() < capacity_; });
    if (abandoned_) return false;
    parts_.push_back(std::move(part));
    changed_.notify_all();
    return true;
}

void PartChannel::recycle(PlainBytes part) noexcept {
    const std::lock_guard lock(mutex_);
    // After abandon, or once maxSpares_ are kept, the part is not stored and is released here.
    if (!abandoned_ && spares_.size() < maxSpares_) spares_.push_back(std::move(part));
}

void PartChannel::abandon() noexcept {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    // Clearing both queues releases every held buffer now rather than when the channel is
    // destroyed.
    parts_.clear();
    spares_.clear();
    changed_.notify_all();
}

Bytes PartReader::read(std::int64_t count) {
    if (count < 0) {
        // A negative count drains the whole channel, counting every byte left, so the short read
        // reports the true remainder.
        std::size_t left = part_.size() - at_;
        while (advance()) left += part_.size();
        throw KdbxReader::shortRead(count, left);
    }
    const auto wanted = static_cast<std::uint64_t>(count);
    Bytes out;
    try {
        // A length read from the file is not trusted for more than the bytes that arrive.
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, std::uint64_t{1} << 20)));
        while (out.size() < wanted) {
            // The current part is used up and the channel has ended: the error names the bytes
            // gathered so far.
            if (at_ == part_.size() && !advance()) throw KdbxReader::shortRead(count, out.size());
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted - out.size(), part_.size() - at_));
            makeRoom(out, take, wanted);
            out.insert(out.end(), part_.begin() + static_cast<std::ptrdiff_t>(at_),
                       part_.begin() + static_cast<std::ptrdiff_t>(at_ + take));
            at_ += take;
        }
    } catch (...) {
        // Also catches UpstreamFailed from pop, so a partial plaintext result is never left
        // unwiped.
        secureWipe(out);
        throw;
    }
    return out;
}

std::uint32_t PartReader::u32() {
    const Bytes bytes = read(4);
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

ByteView PartReader::next() {
    if (at_ == part_.size() && !advance()) return {};
    const ByteView rest = ByteView(part_).subspan(at_);
    // Marks the whole part as read; the view stays valid only because the next advance is what
    // recycles this buffer.
    at_ = part_.size();
    return rest;
}

bool PartReader::advance() {
    // Returns the current buffer before blocking in pop, so the producer can reuse it meanwhile.
    letGo();
    std::optional<PlainBytes> part = in_.pop();
    if (!part) return false;
    part_ = std::move(*part);
    at_ = 0;
    return true;
}

void PartReader::letGo() noexcept {
    // Capacity zero means no buffer is held, either at the start or just after a previous letGo.
    if (part_.capacity() == 0) return;
    // Only the first at_ bytes, the ones already read, are wiped.
    if (wipe_) secureWipe(part_.data(), at_);
    in_.recycle(std::move(part_));
    part_ = PlainBytes();
    at_ = 0;
}
