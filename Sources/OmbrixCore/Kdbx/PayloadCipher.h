#pragma once

#include <memory>

#include "OmbrixCore/Foundation/Bytes.h"
#include "OmbrixCore/Kdbx/Models.h"

// The outer cipher over a whole KDBX payload: AES-256-CBC with PKCS#7 padding (16-byte IV) or
// ChaCha20 with block counter 0 (12-byte nonce).
namespace KdbxCrypto {

// The cipher over a payload handed over in parts: the parts' outputs joined are the cipher's
// output over the whole.
class PayloadCipherStream {
  public:
    enum class Direction { decrypt, encrypt };

    // Throws KdbxError::corruptedData when the IV has the wrong length for the cipher (checked
    // before anything else), AESCipher::Error for a key that is not 32 bytes or a cipher that
    // cannot be made, std::bad_alloc when memory runs out.
    PayloadCipherStream(KdbxCipher cipher, ByteView key, ByteView iv, Direction direction);
    ~PayloadCipherStream();
    PayloadCipherStream(const PayloadCipherStream&) = delete;
    PayloadCipherStream& operator=(const PayloadCipherStream&) = delete;

    // Appends the output for `input` to `out` (a vector of bytes); AES holds back the last block
    // for the padding. The output is written straight into `out`: no buffer of the cipher's own
    // holds a decrypted part.
    template <class Out>
    void update(ByteView input, Out& out) {
        const std::size_t base = out.size();
        out.resize(base + input.size() + blockRoom);
        try {
            out.resize(base + updateInto(input, out.data() + base));
        } catch (...) {
            out.resize(base);
            throw;
        }
    }
    // Appends the rest (AES: the padded or unpadded last block). Throws AESCipher::Error for an
    // invalid padding or ciphertext length.
    template <class Out>
    void finish(Out& out) {
        const std::size_t base = out.size();
        out.resize(base + blockRoom);
        try {
            out.resize(base + finishInto(out.data() + base));
        } catch (...) {
            out.resize(base);
            throw;
        }
    }

  private:
    // What AES may write beyond the input's length: the block it held back.
    static constexpr std::size_t blockRoom = 16;

    // The output into `out`, room for input.size() + blockRoom bytes; returns its length.
    std::size_t updateInto(ByteView input, std::uint8_t* out);
    std::size_t finishInto(std::uint8_t* out);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace KdbxCrypto
