#include "OmbrixServices/Platform/X11TargetPing.h"

#include "OmbrixServices/Platform/X11Connection.h"
#include "OmbrixServices/Platform/XcbReply.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The answer to a ping goes to the root window, to the clients that watch the structure of its
// children (as EWMH has it) or its own (as Qt sends it).
constexpr std::uint32_t answerEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

}  // namespace

X11TargetPing::X11TargetPing(std::function<void(std::uint64_t upTo)> read) : read_(std::move(read)) {}

X11TargetPing::~X11TargetPing() {
    stop();
    if (clockConnection_ && !clockConnection_->isBroken()) {
        xcb_destroy_window(clockConnection_->xcb(), clockWindow_);
        clockConnection_->flush();
    }
}

bool X11TargetPing::offeredBy(X11Connection& c, xcb_window_t window) {
    if (window == XCB_NONE) return false;
    const std::vector<std::uint32_t> protocols =
        c.uint32Property(window, c.atom("WM_PROTOCOLS"), XCB_ATOM_ATOM);
    return std::find(protocols.begin(), protocols.end(), c.atom("_NET_WM_PING")) != protocols.end();
}

bool X11TargetPing::ask(X11Connection& c, xcb_window_t window, std::uint64_t upTo) {
    if (question_) return true;
    if (!listenForAnswers(c)) return false;
    if (questionTime_ == XCB_CURRENT_TIME) questionTime_ = serverTime(c);
    if (++lastMark_ == 0) ++lastMark_;
    question_ = Question{lastMark_, upTo, window, questionTime_};
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = c.atom("WM_PROTOCOLS");
    ping.data.data32[0] = c.atom("_NET_WM_PING");
    ping.data.data32[1] = questionTime_;
    ping.data.data32[2] = window;
    // Clients send the message back as it came: our own mark tells our question from the window
    // manager's.
    ping.data.data32[3] = question_->mark;
    xcb_send_event(c.xcb(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    c.flush();
    return !c.isBroken();
}

bool X11TargetPing::listenForAnswers(X11Connection& c) {
    if (answerConnection_ == &c) return true;
    stop();
    if (c.isBroken()) return false;
    answerConnection_ = &c;
    c.selectInput(c.root(), answerEvents);
    answerHandlerId_ = c.addEventHandler([this](const xcb_generic_event_t& event) { answered(event); });
    return true;
}

void X11TargetPing::answered(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == clockWindow_ && clockWindow_ != XCB_NONE) clockTime_ = notify.time;
        return;
    }
    if (type != XCB_CLIENT_MESSAGE || !question_ || !answerConnection_) return;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    X11Connection& c = *answerConnection_;
    if (message.format != 32 || message.type != c.atom("WM_PROTOCOLS") ||
        message.data.data32[0] != c.atom("_NET_WM_PING") || message.data.data32[2] != question_->window)
        return;
    // A client that clears the rest of the message still sends back the time.
    const std::uint32_t mark = message.data.data32[3];
    if (mark != question_->mark && !(mark == 0 && message.data.data32[1] == question_->time)) return;
    const std::uint64_t upTo = question_->upTo;
    question_.reset();
    read_(upTo);
}

void X11TargetPing::stop() {
    question_.reset();
    questionTime_ = XCB_CURRENT_TIME;
    if (answerConnection_) {
        answerConnection_->removeEventHandler(answerHandlerId_);
        if (!answerConnection_->isBroken())
            answerConnection_->deselectInput(answerConnection_->root(), answerEvents);
    }
    answerConnection_ = nullptr;
    answerHandlerId_ = 0;
}

// The X server's time now, as a ping carries it: from a change of a property of a window of our
// own, which the server stamps. CurrentTime when that fails.
xcb_timestamp_t X11TargetPing::serverTime(X11Connection& c) {
    if (clockConnection_ != &c) {
        clockConnection_ = &c;
        clockWindow_ = xcb_generate_id(c.xcb());
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c.xcb(), XCB_COPY_FROM_PARENT, clockWindow_, c.root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }
    clockTime_ = XCB_CURRENT_TIME;
    xcb_change_property(c.xcb(), XCB_PROP_MODE_APPEND, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    // Its reply comes after the notice of the change.
    XcbReply<xcb_get_input_focus_reply_t> after(
        xcb_get_input_focus_reply(c.xcb(), xcb_get_input_focus(c.xcb()), nullptr));
    c.processQueuedEvents();
    return clockTime_;
}
