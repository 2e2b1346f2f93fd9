/*
 * Provides SHA-1 hashing, AES block encryption with counter-mode keystream XOR, and random bytes
 * on top of Windows CNG. Each Sha1 or Aes object owns a State through unique_ptr, which holds the
 * algorithm provider and the hash or key handle and releases them in its destructor. Failure is
 * sticky: a failed step clears ok or leaves the key null, and every later call then returns false
 * without using the handle.
 */
#include "platform/Crypto.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <algorithm>
#include <bcrypt.h>
#include <vector>

namespace purgix::crypto {

namespace {

// NTSTATUS success and informational codes are non-negative, while warnings and errors are
// negative.
bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// Opens a provider for the given algorithm id; on failure handle stays null, and users test it
// before creating hashes or keys.
struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Algorithm(const wchar_t* id) {
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0)))
            handle = nullptr;
    }
    ~Algorithm() {
        if (handle)
            BCryptCloseAlgorithmProvider(handle, 0);
    }
};

} // namespace

struct Sha1::State {
    Algorithm algorithm{BCRYPT_SHA1_ALGORITHM};
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Members initialise in declaration order, so the provider is already open when the hash
    // object is created from it.
    bool ok = algorithm.handle &&
              succeeded(BCryptCreateHash(algorithm.handle, &hash, nullptr, 0, nullptr, 0, 0));
    ~State() {
        if (hash)
            BCryptDestroyHash(hash);
    }
};

Sha1::Sha1() : state_(std::make_unique<State>()) {}
Sha1::~Sha1() = default;

bool Sha1::update(std::string_view bytes) {
    while (state_->ok && !bytes.empty()) {
        // Feeds at most 1 GiB per call so that the length always fits in a ULONG.
        const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        state_->ok = succeeded(BCryptHashData(state_->hash, data, n, 0));
        bytes.remove_prefix(n);
    }
    return state_->ok;
}

bool Sha1::final(Sha1Digest& digest) {
    return state_->ok && succeeded(BCryptFinishHash(state_->hash, digest.data(),
                                                    static_cast<ULONG>(digest.size()), 0));
}

bool Sha1Of(std::string_view bytes, Sha1Digest& digest) {
    Sha1 sha1;
    return sha1.update(bytes) && sha1.final(digest);
}

// CNG has no counter mode: the counter blocks are encrypted in ECB mode, many at a time.
struct Aes::State {
    Algorithm algorithm{BCRYPT_AES_ALGORITHM};
    BCRYPT_KEY_HANDLE key = nullptr;
    ~State() {
        if (key)
            BCryptDestroyKey(key);
    }
};

// Only 16- or 32-byte keys are accepted; any other size, or a failed property or key setup, leaves
// key null so operator bool reports false.
Aes::Aes(std::span<const unsigned char> key) : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE algorithm = state_->algorithm.handle;
    if ((key.size() != 16 && key.size() != 32) || !algorithm)
        return;
    static const wchar_t kEcb[] = BCRYPT_CHAIN_MODE_ECB;
    if (!succeeded(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kEcb)),
                                     sizeof kEcb, 0)) ||
        !succeeded(BCryptGenerateSymmetricKey(algorithm, &state_->key, nullptr, 0,
                                              const_cast<PUCHAR>(key.data()),
                                              static_cast<ULONG>(key.size()), 0)))
        state_->key = nullptr;
}

Aes::~Aes() = default;

Aes::operator bool() const {
    return state_->key != nullptr;
}

bool Aes::encryptBlock(const AesBlock& in, AesBlock& out) {
    ULONG written = 0;
    // BCryptEncrypt takes a non-const input pointer, so the caller's block is passed as a copy.
    AesBlock copy = in;
    return *this &&
           succeeded(BCryptEncrypt(state_->key, copy.data(), static_cast<ULONG>(copy.size()),
                                   nullptr, nullptr, 0, out.data(), static_cast<ULONG>(out.size()),
                                   &written, 0)) &&
           written == out.size();
}

bool Aes::ctrXor(const AesBlock& counter, std::size_t skip, std::span<unsigned char> data) {
    if (!*this)
        return false;
    constexpr std::size_t kBlocks = 4096;
    std::vector<unsigned char> stream(kBlocks * 16);
    AesBlock next = counter;
    // skip is the number of keystream bytes of the first counter block to discard; for skip 5 and
    // 20 data bytes, (5 + 20 + 15) / 16 gives 2 blocks and stream bytes 5 to 24 are used.
    skip %= 16;
    while (!data.empty()) {
        const std::size_t blocks = std::min(kBlocks, (skip + data.size() + 15) / 16);
        for (std::size_t b = 0; b < blocks; ++b) {
            std::copy(next.begin(), next.end(),
                      stream.begin() + static_cast<std::ptrdiff_t>(b * 16));
            // Adds one to the counter as a 128-bit big-endian number, carrying leftwards while a
            // byte wraps to zero.
            for (int i = 15; i >= 0 && ++next[static_cast<std::size_t>(i)] == 0; --i) {
            }
        }
        const auto size = static_cast<ULONG>(blocks * 16);
        ULONG written = 0;
        if (!succeeded(BCryptEncrypt(state_->key, stream.data(), size, nullptr, nullptr, 0,
                                     stream.data(), size, &written, 0)) ||
            written != size)
            return false;
        const std::size_t n = std::min(data.size(), blocks * 16 - skip);
        for (std::size_t i = 0; i < n; ++i)
            data[i] ^= stream[skip + i];
        data = data.subspan(n);
        // Only the first batch starts inside a block; later batches continue at the next whole
        // counter.
        skip = 0;
    }
    return true;
}

bool RandomBytes(std::span<unsigned char> bytes) {
    // Rejects spans whose length does not fit a ULONG; a null provider with the system-preferred
    // flag draws from the system generator.
    return bytes.size() <= ULONG_MAX &&
           succeeded(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace purgix::crypto
