/*
 * Routes secureWipe to WipingMemory::wipe, which zeroes memory so the compiler cannot remove it.
 */
#include "OmbrixCore/Crypto/SecureWipe.h"

#include "OmbrixCore/Foundation/WipingMemory.h"

void secureWipe(void* data, std::size_t size) {
    WipingMemory::wipe(data, size);
}
