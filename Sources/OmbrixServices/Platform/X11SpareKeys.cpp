#include "OmbrixServices/Platform/X11SpareKeys.h"

#include "OmbrixServices/Platform/X11Connection.h"
#include "OmbrixServices/Platform/XcbReply.h"

#include <algorithm>
#include <cstddef>

using std::chrono::milliseconds;

std::set<xkb_keycode_t> X11SpareKeys::boundKeycodes() const {
    std::set<xkb_keycode_t> codes;
    for (const Binding& b : bound_) codes.insert(b.keycode);
    return codes;
}

// Key codes without any keysym in the core mapping; read at the first binding of a run.
void X11SpareKeys::readSparePool(X11Connection& c) {
    pool_.clear();
    const xcb_setup_t* setup = xcb_get_setup(c.xcb());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c.xcb(), xcb_get_keyboard_mapping(c.xcb(), setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return;
    symsPerKeycode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int key = 0; (key + 1) * symsPerKeycode_ <= length; ++key) {
        const xcb_keysym_t* first = syms + key * symsPerKeycode_;
        if (std::all_of(first, first + symsPerKeycode_, [](xcb_keysym_t s) { return s == XCB_NONE; })) {
            pool_.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + key));
        }
    }
    poolRead_ = true;
}

std::optional<milliseconds> X11SpareKeys::timeLeft(const Binding& b, Clock::time_point now) {
    if (b.unread != 0) return std::nullopt;
    if (!b.keptSince) return milliseconds{0};
    const auto kept = std::chrono::duration_cast<milliseconds>(now - *b.keptSince);
    return kept >= spareKeyMeaningKept ? milliseconds{0} : spareKeyMeaningKept - kept;
}

// A spare key code that types the keysym: one already bound to it, a free one, or else, as a
// last resort, the one used longest ago among those whose last use the reader has read (see
// the class); when none has, what to wait for. Distinct characters get distinct keys while there
// are enough. Keys in `inUse` hold code points of the character being prepared, not yet typed:
// rebinding one would type the wrong code point, so when only those are left there is no key.
X11SpareKeys::SpareKey X11SpareKeys::bind(X11Connection& c, xkb_keysym_t keysym,
                                          const std::set<xcb_keycode_t>& inUse) {
    const Clock::time_point now = Clock::now();
    for (auto b = bound_.begin(); b != bound_.end(); ++b) {
        if (b->keysym != keysym) continue;
        // Another program may have rebound it meanwhile; then it is no longer ours.
        if (mappedKeysym(c, b->keycode) == keysym) {
            b->lastUse = now;
            return {b->keycode};
        }
        bound_.erase(b);
        break;
    }
    if (!poolRead_) readSparePool(c);
    if (symsPerKeycode_ < 2) return {};
    std::optional<xcb_keycode_t> keycode;
    for (xcb_keycode_t candidate : pool_) {
        const bool taken = std::any_of(bound_.begin(), bound_.end(),
                                       [candidate](const Binding& b) { return b.keycode == candidate; });
        if (!taken) {
            keycode = candidate;
            break;
        }
    }
    std::optional<std::ptrdiff_t> evicted;
    if (!keycode) {
        auto oldest = bound_.end();
        SpareKey later;
        for (auto b = bound_.begin(); b != bound_.end(); ++b) {
            if (inUse.count(b->keycode) != 0) continue;
            const std::optional<milliseconds> left = timeLeft(*b, now);
            if (!left) {
                if (later.readUpTo == 0 || b->unread < later.readUpTo) later.readUpTo = b->unread;
            } else if (*left > milliseconds{0}) {
                if (later.wait == milliseconds{0} || *left < later.wait) later.wait = *left;
            } else if (oldest == bound_.end() || b->lastUse < oldest->lastUse) {
                oldest = b;
            }
        }
        if (oldest == bound_.end()) return later;
        keycode = oldest->keycode;
        evicted = oldest - bound_.begin();
    }
    // The same keysym on the plain and the shifted level, so that Shift makes no difference.
    std::vector<xcb_keysym_t> syms(symsPerKeycode_, XCB_NONE);
    syms[0] = keysym;
    syms[1] = keysym;
    if (c.check(xcb_change_keyboard_mapping_checked(c.xcb(), 1, *keycode, symsPerKeycode_, syms.data()))) {
        return {};
    }
    if (evicted) bound_.erase(bound_.begin() + *evicted);
    bound_.push_back({keysym, *keycode, now, 0, std::nullopt});
    return {keycode};
}

// The first keysym of the key code in the server's core mapping.
xcb_keysym_t X11SpareKeys::mappedKeysym(X11Connection& c, xcb_keycode_t keycode) {
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c.xcb(), xcb_get_keyboard_mapping(c.xcb(), keycode, 1), nullptr));
    if (!mapping || xcb_get_keyboard_mapping_keysyms_length(mapping.get()) < 1) return XCB_NONE;
    return xcb_get_keyboard_mapping_keysyms(mapping.get())[0];
}

void X11SpareKeys::used(xcb_keycode_t keycode, std::uint64_t event, bool readerTells) {
    for (Binding& b : bound_) {
        if (b.keycode != keycode) continue;
        b.lastUse = Clock::now();
        if (readerTells) {
            b.unread = event;
        } else {
            b.keptSince = b.lastUse;
        }
    }
}

void X11SpareKeys::read(std::uint64_t event) {
    for (Binding& b : bound_) {
        if (b.unread <= event) b.unread = 0;
    }
}

std::uint64_t X11SpareKeys::unread() const {
    std::uint64_t latest = 0;
    for (const Binding& b : bound_) latest = std::max(latest, b.unread);
    return latest;
}

void X11SpareKeys::endRun() {
    for (Binding& b : bound_) {
        if (b.unread == 0) continue;
        b.unread = 0;
        b.keptSince = b.lastUse;
    }
    poolRead_ = false;
}

milliseconds X11SpareKeys::untilFree() const {
    const Clock::time_point now = Clock::now();
    milliseconds longest{0};
    for (const Binding& b : bound_)
        longest = std::max(longest, timeLeft(b, now).value_or(spareKeyMeaningKept));
    return longest;
}

void X11SpareKeys::restore(X11Connection* c) {
    if (c && !c->isBroken()) {
        const std::vector<xcb_keysym_t> none(std::max<std::uint8_t>(symsPerKeycode_, 1), XCB_NONE);
        for (const Binding& b : bound_) {
            if (mappedKeysym(*c, b.keycode) != b.keysym) continue;
            xcb_change_keyboard_mapping(c->xcb(), 1, b.keycode, static_cast<std::uint8_t>(none.size()),
                                        none.data());
        }
        c->flush();
    }
    bound_.clear();
}
