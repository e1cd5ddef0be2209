/*
 * Builds the failure values of an auto-type run. Each factory passes its Kind, plus an application
 * name for targetActivationFailed only, to the private constructor, which fixes the Turkish
 * user-facing text once through describe(). Equality looks at the kind, and at the name only where
 * a name is carried.
 */
#include "OmbrixServices/Services/AutoTypeError.h"

#include <utility>

#include "OmbrixCore/Kdbx/UnicodeText.h"

namespace {

// Only targetActivationFailed uses `name`, placing it before its sentence: a target without a name
// arrives as "Uygulama", giving "Uygulama uygulaması ön plana getirilemedi.".
std::string describe(AutoTypeError::Kind kind, const std::string& name) {
    using Kind = AutoTypeError::Kind;
    switch (kind) {
        case Kind::targetActivationFailed:
            return name + " uygulaması ön plana getirilemedi.";
        case Kind::accessibilityPermissionMissing:
            return "Otomatik yazma için XTEST uzantılı bir X11 oturumu gerekli. Wayland oturumlarında "
                   "otomatik yazma kullanılamaz.";
        case Kind::noTargetApplication:
            return "Yazılacak hedef uygulama bulunamadı.";
        case Kind::eventCreationFailed:
            return "Klavye olayı oluşturulamadı.";
        case Kind::alreadyRunning:
            return "Otomatik yazma zaten sürüyor.";
        case Kind::keysHeld:
            return "Basılı tutulan bir tuş bırakılmadığı için otomatik yazma durduruldu.";
        case Kind::cancelled:
            return "Otomatik yazma durduruldu.";
        case Kind::focusMoved:
            return "Klavye odağı başka bir pencereye geçtiği için otomatik yazma durduruldu.";
        case Kind::keyboardGrabbed:
            return "Klavyeyi başka bir program tuttuğu için otomatik yazma durduruldu.";
        case Kind::targetClosed:
            return "Hedef pencere kapandığı için otomatik yazma durduruldu.";
        case Kind::targetFellBehind:
            return "Hedef pencere gelen tuşlara yetişemediği için otomatik yazma durduruldu; yazılan metin "
                   "eksik ya da hatalı olabilir.";
    }
    // Reached only by a Kind value outside the listed enumerators, which yields an empty
    // description.
    return {};
}

}  // namespace

// message_ is built from the members kind_ and name_, not from the parameters, because `name` has
// already been moved from. This depends on message_ being declared after both of them in the
// class, since members are initialised in declaration order.
AutoTypeError::AutoTypeError(Kind kind, std::string name)
    : kind_(kind), name_(std::move(name)), message_(describe(kind_, name_)) {}

AutoTypeError AutoTypeError::targetActivationFailed(std::string name) {
    return AutoTypeError(Kind::targetActivationFailed, std::move(name));
}
AutoTypeError AutoTypeError::accessibilityPermissionMissing() {
    return AutoTypeError(Kind::accessibilityPermissionMissing, {});
}
AutoTypeError AutoTypeError::noTargetApplication() {
    return AutoTypeError(Kind::noTargetApplication, {});
}
AutoTypeError AutoTypeError::eventCreationFailed() {
    return AutoTypeError(Kind::eventCreationFailed, {});
}
AutoTypeError AutoTypeError::alreadyRunning() {
    return AutoTypeError(Kind::alreadyRunning, {});
}
AutoTypeError AutoTypeError::keysHeld() {
    return AutoTypeError(Kind::keysHeld, {});
}
AutoTypeError AutoTypeError::cancelled() {
    return AutoTypeError(Kind::cancelled, {});
}
AutoTypeError AutoTypeError::focusMoved() {
    return AutoTypeError(Kind::focusMoved, {});
}
AutoTypeError AutoTypeError::keyboardGrabbed() {
    return AutoTypeError(Kind::keyboardGrabbed, {});
}
AutoTypeError AutoTypeError::targetClosed() {
    return AutoTypeError(Kind::targetClosed, {});
}
AutoTypeError AutoTypeError::targetFellBehind() {
    return AutoTypeError(Kind::targetFellBehind, {});
}

// The other kinds always carry an empty name, so comparing only kinds is enough for them. Names
// are compared as canonically equivalent Unicode, so the same name written in two different
// normalisation forms still compares equal.
bool operator==(const AutoTypeError& a, const AutoTypeError& b) {
    if (a.kind_ != b.kind_) return false;
    return a.kind_ != AutoTypeError::Kind::targetActivationFailed ||
           UnicodeText::canonicallyEqual(a.name_, b.name_);
}
