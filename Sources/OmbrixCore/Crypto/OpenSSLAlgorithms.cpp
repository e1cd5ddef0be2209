#include "OmbrixCore/Crypto/OpenSSLAlgorithms.h"

#include <openssl/err.h>
#include <openssl/evperr.h>

#include <mutex>

namespace {

// What OpenSSL 3 records when an allocation fails. Its providers make and copy their contexts
// without recording why they could not: the EVP layer above them then records only that the
// context could not be made (initialization error) or copied. For the algorithms used here,
// fetched and given inputs of the sizes they take, nothing but memory makes either fail.
bool allocationFailure(unsigned long error) {
    if (ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE) return true;
    return ERR_GET_LIB(error) == ERR_LIB_EVP && (ERR_GET_REASON(error) == EVP_R_INITIALIZATION_ERROR ||
                                                 ERR_GET_REASON(error) == EVP_R_NOT_ABLE_TO_COPY_CTX);
}

template <class Algorithm>
struct Fetched {
    std::mutex mutex;
    OSSL_LIB_CTX* context = nullptr;
    Algorithm* algorithm = nullptr;

    template <class Fetch>
    Algorithm* get(Fetch fetch, const char* name) {
        const std::lock_guard lock(mutex);
        if (algorithm != nullptr) return algorithm;
        context = OSSL_LIB_CTX_new();
        if (context != nullptr) algorithm = fetch(context, name, nullptr);
        if (algorithm == nullptr && context != nullptr) {
            OSSL_LIB_CTX_free(context);
            context = nullptr;
        }
        return algorithm;
    }
};

}  // namespace

namespace OpenSSLAlgorithms {

// Kept for the life of the process, contexts included: nothing frees them before exit.
const EVP_CIPHER* aes256cbc() {
    static Fetched<EVP_CIPHER> fetched;
    return fetched.get(EVP_CIPHER_fetch, "AES-256-CBC");
}

const EVP_CIPHER* aes256ecb() {
    static Fetched<EVP_CIPHER> fetched;
    return fetched.get(EVP_CIPHER_fetch, "AES-256-ECB");
}

const EVP_MD* sha256() {
    static Fetched<EVP_MD> fetched;
    return fetched.get(EVP_MD_fetch, "SHA2-256");
}

const EVP_MD* sha512() {
    static Fetched<EVP_MD> fetched;
    return fetched.get(EVP_MD_fetch, "SHA2-512");
}

EVP_MAC* hmac() {
    static Fetched<EVP_MAC> fetched;
    return fetched.get(EVP_MAC_fetch, "HMAC");
}

bool outOfMemory() {
    // The whole queue: the allocation that failed is recorded first, and each caller up the
    // stack records a failure of its own after it (an initialisation or fetch that failed).
    bool recorded = false;
    bool allocation = false;
    while (const unsigned long error = ERR_get_error()) {
        recorded = true;
        allocation = allocation || allocationFailure(error);
    }
    return allocation || !recorded;
}

}  // namespace OpenSSLAlgorithms
