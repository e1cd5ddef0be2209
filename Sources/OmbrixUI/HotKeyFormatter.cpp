#include "OmbrixUI/HotKeyFormatter.h"

#include <QKeyEvent>

#include "OmbrixServices/Services/CarbonKeyTable.h"
#include "OmbrixServices/Services/HotKeyService.h"

namespace HotKeyFormatter {

std::uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers) {
    return CarbonKeyTable::carbonMask(modifiers);
}

std::optional<std::uint32_t> carbonKeyCode(const QKeyEvent& event) {
    // The desktop names the physical key, whatever Shift or the layout made it type.
    if (event.nativeScanCode() != 0) {
        if (const std::optional<std::uint32_t> code =
                HotKeyService::shared().keyCodeOfNativeKey(event.nativeScanCode()))
            return code;
    }
    // Qt reports Shift+Tab as a key of its own.
    const int key = event.key() == Qt::Key_Backtab ? Qt::Key_Tab : event.key();
    return CarbonKeyTable::carbonCode(static_cast<Qt::Key>(key));
}

QString describe(std::uint32_t keyCode, std::uint32_t modifiers) {
    // By position, whatever layout is active: a stored combination reads the same after the user
    // switches layouts.
    return CarbonKeyTable::describe(modifiers, CarbonKeyTable::keyName(keyCode));
}

}  // namespace HotKeyFormatter
