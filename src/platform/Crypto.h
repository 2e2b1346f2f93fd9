// The few cryptographic primitives the program needs, from the system's own library: OpenSSL on
// Linux, CNG on Windows. Every call reports failure by its result, never by an exception.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace purgix::crypto {

using Sha1Digest = std::array<unsigned char, 20>;
using AesBlock = std::array<unsigned char, 16>;

// Incremental SHA-1.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    bool update(std::string_view bytes);
    bool final(Sha1Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

bool Sha1Of(std::string_view bytes, Sha1Digest& digest);

// AES with a 128- or 256-bit key.
class Aes {
public:
    explicit Aes(std::span<const unsigned char> key);
    ~Aes();
    Aes(const Aes&) = delete;
    Aes& operator=(const Aes&) = delete;
    // False when the key could not be set up.
    explicit operator bool() const;
    // One block, no chaining.
    bool encryptBlock(const AesBlock& in, AesBlock& out);
    // Counter mode: the key stream from Counter (a 128-bit big-endian number), Skip bytes of
    // it dropped, XORed into Data.
    bool ctrXor(const AesBlock& counter, std::size_t skip, std::span<unsigned char> data);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Bytes from the system's entropy source, fit for keys.
bool RandomBytes(std::span<unsigned char> bytes);

} // namespace purgix::crypto
