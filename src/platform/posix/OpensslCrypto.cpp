/*
 * Implements the crypto interface on OpenSSL's EVP API: streaming and one-shot SHA-1, AES with
 * 128- or 256-bit keys as single ECB blocks or as a CTR keystream starting at any byte, and random
 * bytes from the private generator. Each Sha1 and Aes keeps its EVP context in a State that is
 * freed with it. Failures are returned as false, and a failed setup or update leaves the object
 * refusing later calls.
 */
#include "platform/Crypto.h"

#include <algorithm>
#include <climits>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace purgix::crypto {

struct Sha1::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // ok is false when the context cannot be made or initialised. After any failed update it stays
    // false, so final then fails without calling into OpenSSL.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha1::Sha1() : state_(std::make_unique<State>()) {}
Sha1::~Sha1() = default;

bool Sha1::update(std::string_view bytes) {
    state_->ok = state_->ok && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
    return state_->ok;
}

bool Sha1::final(Sha1Digest& digest) {
    unsigned int size = 0;
    // The reported size must equal the digest array's size, or the call fails.
    return state_->ok && EVP_DigestFinal_ex(state_->context, digest.data(), &size) == 1 &&
           size == digest.size();
}

bool Sha1Of(std::string_view bytes, Sha1Digest& digest) {
    unsigned int size = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) == 1 &&
           size == digest.size();
}

struct Aes::State {
    std::array<unsigned char, 32> key{};
    std::size_t keySize = 0;
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    ~State() { EVP_CIPHER_CTX_free(ecb); }
    const EVP_CIPHER* cipher(bool counter) const {
        // Any size other than 16 gets the 256-bit cipher; the constructor stores only 16 or 32.
        if (keySize == 16)
            return counter ? EVP_aes_128_ctr() : EVP_aes_128_ecb();
        return counter ? EVP_aes_256_ctr() : EVP_aes_256_ecb();
    }
};

Aes::Aes(std::span<const unsigned char> key) : state_(std::make_unique<State>()) {
    // A key of any other length leaves keySize at 0, which operator bool reports as unusable.
    if (key.size() != 16 && key.size() != 32)
        return;
    std::copy(key.begin(), key.end(), state_->key.begin());
    state_->keySize = key.size();
    // Padding is off, so a 16-byte update yields one 16-byte block. Any setup failure resets
    // keySize to 0.
    if (!state_->ecb ||
        EVP_EncryptInit_ex(state_->ecb, state_->cipher(false), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state_->ecb, 0) != 1)
        state_->keySize = 0;
}

Aes::~Aes() = default;

Aes::operator bool() const {
    return state_->keySize != 0;
}

bool Aes::encryptBlock(const AesBlock& in, AesBlock& out) {
    int written = 0;
    return *this &&
           EVP_EncryptUpdate(state_->ecb, out.data(), &written, in.data(),
                             static_cast<int>(in.size())) == 1 &&
           written == static_cast<int>(out.size());
}

bool Aes::ctrXor(const AesBlock& counter, std::size_t skip, std::span<unsigned char> data) {
    if (!*this)
        return false;
    struct Free {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    // A fresh context per call makes the keystream start at counter every time, whatever earlier
    // calls did.
    const std::unique_ptr<EVP_CIPHER_CTX, Free> context(EVP_CIPHER_CTX_new());
    int length = 0;
    unsigned char skipped[16] = {};
    // Encrypting skip % 16 scratch bytes uses up that much keystream in the first block. With skip
    // 20, four bytes are used up and data is XORed from byte 4 of counter's block; counter itself
    // is used unchanged for that block.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), state_->cipher(true), nullptr, state_->key.data(),
                           counter.data()) != 1 ||
        (skip % 16 > 0 && EVP_EncryptUpdate(context.get(), skipped, &length, skipped,
                                            static_cast<int>(skip % 16)) != 1))
        return false;
    for (std::size_t done = 0; done < data.size();) {
        // EVP_EncryptUpdate takes an int length, so data goes in pieces of at most 2^30 bytes,
        // XORed in place.
        const int n = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 30));
        if (EVP_EncryptUpdate(context.get(), data.data() + done, &length, data.data() + done, n) !=
            1)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RandomBytes(std::span<unsigned char> bytes) {
    // RAND_priv_bytes takes an int count, so a request longer than INT_MAX fails.
    return bytes.size() <= INT_MAX &&
           RAND_priv_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

} // namespace purgix::crypto
