/*
 * Builds the keystream that protected XML values are XORed with, from an inner-stream identifier
 * and key. The raw-identifier factory checks the identifier, then the enum factory hashes the key
 * to fit the chosen cipher and wraps the crypto-layer stream in an adapter.
 */
#include "OmbrixCore/Kdbx/InnerStreamCipher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "OmbrixCore/Crypto/ChaCha20.h"
#include "OmbrixCore/Crypto/Salsa20.h"
#include "OmbrixCore/Crypto/SecureWipe.h"
#include "OmbrixCore/Kdbx/KdbxCrypto.h"
#include "OmbrixCore/Kdbx/KdbxError.h"

namespace {

// The keystream classes of the crypto layer know nothing of the engine; this adapter lets the
// engine hold either of them through its own interface.
template <class Stream>
class InnerStreamAdapter final : public InnerStreamCipher {
  public:
    template <class... Args>
    explicit InnerStreamAdapter(Args&&... args) : stream_(std::forward<Args>(args)...) {}

    Bytes process(ByteView input) override { return stream_.process(input); }
    void processInPlace(std::uint8_t* data, std::size_t size) override {
        // Uses the stream's two-argument process, which writes over its input, only when that call
        // compiles for Stream; otherwise the base class copies the result back and wipes it.
        if constexpr (requires { stream_.process(ByteView(data, size), data); }) {
            stream_.process(ByteView(data, size), data);
        } else {
            InnerStreamCipher::processInPlace(data, size);
        }
    }

  private:
    Stream stream_;
};

}  // namespace

void InnerStreamCipher::processInPlace(std::uint8_t* data, std::size_t size) {
    Bytes out = process(ByteView(data, size));
    std::copy(out.begin(), out.end(), data);
    // A stream that leaves bytes as they are hands back a copy of the plaintext.
    secureWipe(out);
}

namespace KdbxCrypto {

std::optional<InnerStreamID> innerStreamID(std::uint32_t raw) {
    // Values 0 to 3 map one to one onto the enumerators. Larger values give nothing, which the
    // raw-identifier overload turns into an error.
    if (raw > 3) return std::nullopt;
    return static_cast<InnerStreamID>(raw);
}

const Bytes& salsaNonce() {
    return Salsa20Stream::kdbxNonce();
}

std::shared_ptr<InnerStreamCipher> makeInnerStream(InnerStreamID id, ByteView key) {
    switch (id) {
        case InnerStreamID::none:
            return std::make_shared<NullStreamCipher>();
        case InnerStreamID::arcFourVariant:
            break;
        case InnerStreamID::salsa20:
            // SHA-256 gives the 32-byte Salsa20 key whatever the key's length, and the nonce is
            // the fixed one.
            return std::make_shared<InnerStreamAdapter<Salsa20Stream>>(ByteView(sha256(key)), salsaNonce());
        case InnerStreamID::chaCha20: {
            const Bytes hash = sha512(key);
            const ByteView view(hash);
            // SHA-512 gives 64 bytes: bytes 0 to 31 are the ChaCha20 key, bytes 32 to 43 its
            // 12-byte nonce, and the counter starts at 0.
            return std::make_shared<InnerStreamAdapter<ChaCha20Stream>>(view.first(32), view.subspan(32, 12),
                                                                        std::uint32_t{0});
        }
    }
    // ARCFour leaves the switch through its break and ends here. An enum value outside the four
    // cases does too.
    throw KdbxError::unsupportedCipher("ARCFour inner stream");
}

std::shared_ptr<InnerStreamCipher> makeInnerStream(std::uint32_t rawID, ByteView key) {
    const std::optional<InnerStreamID> id = innerStreamID(rawID);
    if (!id) throw KdbxError::unsupportedCipher("inner stream " + std::to_string(rawID));
    return makeInnerStream(*id, key);
}

}  // namespace KdbxCrypto
