#include "OmbrixServices/Services/HotKeyService.h"

#include "OmbrixCore/Foundation/Precondition.h"
#include "OmbrixServices/Services/CarbonKeyTable.h"

#include <QMetaObject>

#include <string_view>

namespace {

// Never destroyed, like the application's other shared services.
HotKeyService* sharedInstance = nullptr;

}  // namespace

HotKeyService& HotKeyService::shared() {
    OMBRIX_PRECONDITION(sharedInstance, "HotKeyService::shared() before installShared()");
    return *sharedInstance;
}

void HotKeyService::installShared(std::unique_ptr<Backend> backend) {
    OMBRIX_PRECONDITION(!sharedInstance, "HotKeyService::installShared() twice");
    sharedInstance = new HotKeyService(std::move(backend));
}

HotKeyService::HotKeyService(std::unique_ptr<Backend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    backend_->followGrant([this](const Grant& grant) {
        if (!registration_) return;
        takeGrant(grant);
        emit registrationChanged();
    });
}

HotKeyService::~HotKeyService() {
    if (registration_) backend_->ungrab();
}

void HotKeyService::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                   std::function<void()> handler) {
    unregister();
    wanted_ = Registration{keyCode, modifiers};
    wantedHandler_ = handler;
    handler_ = std::move(handler);
    currentId_ = nextId_;
    nextId_ += 1;  // wraps modulo 2^32
    // The press is handed on to a later turn of the event loop, where fire() checks that the
    // registration it belongs to is still the current one.
    const Grant grant = backend_->grab(keyCode, modifiers, currentId_, [this](std::uint32_t id) {
        QMetaObject::invokeMethod(
            this, [this, id] { fire(id); }, Qt::QueuedConnection);
    });
    if (!grant.granted) {
        status_ = grant.takenByOther ? Status::taken : Status::failed;
        handler_ = nullptr;
        // Told even though the registration stays absent: the status changed.
        emit registrationChanged();
        return;
    }
    registration_ = Registration{keyCode, modifiers};
    takeGrant(grant);
    emit registrationChanged();
}

void HotKeyService::takeGrant(const Grant& grant) {
    lockStatesTaken_ = grant.lockStatesTaken;
    status_ = lockStatesTaken_.isEmpty() ? Status::registered : Status::partlyTaken;
}

void HotKeyService::registerAgainIfRefused() {
    if (!wanted_ || status_ == Status::registered) return;
    const Registration wanted = *wanted_;
    registerHotKey(wanted.keyCode, wanted.modifiers, wantedHandler_);
}

void HotKeyService::unregister() {
    if (registration_) backend_->ungrab();
    currentId_ = 0;
    registration_.reset();
    status_ = Status::none;
    lockStatesTaken_.clear();
    wanted_.reset();
    wantedHandler_ = nullptr;
    emit registrationChanged();
    handler_ = nullptr;
}

void HotKeyService::fire(std::uint32_t id) {
    if (!registration_ || id != currentId_ || !handler_) return;
    // A copy: the handler may register again and replace itself.
    std::function<void()> handler = handler_;
    handler();
}

QString HotKeyService::displayText(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return CarbonKeyTable::describe(modifiers, keyName(keyCode));
}

std::optional<std::uint32_t> HotKeyService::keyCodeOfNativeKey(std::uint32_t nativeKeyCode) const {
    return backend_->keyCodeOfNativeKey(nativeKeyCode);
}

QString HotKeyService::keyName(std::uint32_t keyCode) const {
    // A key that types nothing has a name; the others read as the current layout shows them.
    if (std::optional<QString> named = CarbonKeyTable::namedKey(keyCode)) return *named;
    const QString text = backend_->keyText(keyCode);
    if (!text.isEmpty()) return text.toUpper();
    return CarbonKeyTable::keyName(keyCode);
}
