#include "WipeLog.h"

#include "methods/Crypto.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

// Report texts are UTF-8; the signature covers their bytes, so the literals below must be too.
static_assert(std::string_view("ö") == "\xC3\xB6", "the execution character set must be UTF-8");

namespace purgix {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kDigestSize = 20;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kSignatureHexSize = 2 * kDigestSize;
// CR LF, BEGIN, CR LF, signature, CR LF, END: the fixed-size end of every report.
constexpr std::size_t kTrailerSize =
    3 * kCrLf.size() + kReportBeginMarker.size() + kSignatureHexSize + kReportEndMarker.size();

using Digest = crypto::Sha1Digest;
using Block = crypto::AesBlock;
static_assert(std::tuple_size_v<Digest> == kDigestSize && std::tuple_size_v<Block> == kBlockSize);

[[noreturn]] void cryptoFailure(const char* what) {
    throw std::runtime_error(std::string("report signature: ") + what + " failed");
}

// Raw AES-256 on single blocks; the chaining is done by hand because it mixes two modes.
class BlockCipher {
public:
    BlockCipher()
        : aes_({reinterpret_cast<const unsigned char*>(kReportSignatureKey.data()),
                kReportSignatureKey.size()}) {
        if (!aes_)
            cryptoFailure("AES key set-up");
    }

    Block encrypt(const Block& in) {
        Block out{};
        if (!aes_.encryptBlock(in, out))
            cryptoFailure("AES encryption");
        return out;
    }

private:
    crypto::Aes aes_;
};

std::string signatureOf(const Digest& digest) {
    BlockCipher aes;

    // Bytes 0-15: one CBC block.
    Block block{};
    for (std::size_t i = 0; i < kBlockSize; ++i)
        block[i] = digest[i] ^ static_cast<unsigned char>(kReportSignatureIV[i]);
    const Block first = aes.encrypt(block);

    // Bytes 16-19: 8-bit CFB, the register starting as the CBC block.
    Block shift = first;
    std::array<unsigned char, kDigestSize - kBlockSize> tail{};
    for (std::size_t i = 0; i < tail.size(); ++i) {
        tail[i] = digest[kBlockSize + i] ^ aes.encrypt(shift)[0];
        std::rotate(shift.begin(), shift.begin() + 1, shift.end());
        shift.back() = tail[i];
    }

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(kSignatureHexSize);
    auto append = [&](unsigned char byte) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    };
    std::for_each(first.begin(), first.end(), append);
    std::for_each(tail.begin(), tail.end(), append);
    return hex;
}

// Incremental SHA-1, for reports read in chunks.
class Sha1 {
public:
    void update(std::string_view bytes) {
        if (!sha1_.update(bytes))
            cryptoFailure("SHA-1");
    }
    Digest final() {
        Digest digest{};
        if (!sha1_.final(digest))
            cryptoFailure("SHA-1");
        return digest;
    }

private:
    crypto::Sha1 sha1_;
};

// A CR or LF in a header field would add rows that look like the report's own.
std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// The wiper's texts are CR LF terminated lines; a missing last terminator would merge the
// last line with the next row.
void appendLines(std::string& text, const std::string& lines) {
    text += lines;
    if (!lines.empty() && !lines.ends_with(kCrLf))
        text += kCrLf;
}

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The signature stored in a report's trailer, or an empty view and a reason.
std::string_view storedSignature(std::string_view trailer, std::string& problem) {
    if (trailer.size() != kTrailerSize) {
        problem = "zu kurz für einen Signaturblock";
        return {};
    }
    std::string_view rest = trailer;
    auto take = [&rest](std::size_t count) {
        const std::string_view part = rest.substr(0, count);
        rest.remove_prefix(count);
        return part;
    };
    const bool framed = take(kCrLf.size()) == kCrLf &&
                        take(kReportBeginMarker.size()) == kReportBeginMarker &&
                        take(kCrLf.size()) == kCrLf;
    const std::string_view signature = take(kSignatureHexSize);
    if (!framed || take(kCrLf.size()) != kCrLf || rest != kReportEndMarker) {
        problem = "kein Signaturblock am Dateiende";
        return {};
    }
    if (!std::all_of(signature.begin(), signature.end(), isUpperHex)) {
        problem = "Signatur ist keine 40-stellige Hexzahl in Großbuchstaben";
        return {};
    }
    return signature;
}

void setProblem(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

} // namespace

std::string ReportHeader(const std::string& user, const std::string& method,
                         const std::string& start, std::size_t& endTimeOffset) {
    std::string header;
    auto line = [&header](std::string_view text) {
        header += text;
        header += kCrLf;
    };
    line("Vernichtungsprotokoll - Veltrano 2009 Purgix");
    line(std::string(44, '='));
    line("");
    line(std::string("Signaturprüfung unter ") + std::string(kReportVerificationAddress));
    line("");
    line("Durchgeführt von:\t\t" + oneLine(user));
    line("Löschmethode:\t\t\t" + oneLine(method));
    line("Startzeitpunkt:\t\t\t" + oneLine(start));
    header += "Endzeitpunkt:\t\t\t";
    endTimeOffset = header.size();
    header += kCrLf;
    line("");
    return header;
}

void InsertEndTime(std::string& header, std::size_t endTimeOffset, const std::string& endTime) {
    if (endTimeOffset > header.size())
        throw std::out_of_range("end time offset beyond the report header");
    header.insert(endTimeOffset, oneLine(endTime));
}

std::string ReportSignature(std::string_view signedText) {
    Digest digest{};
    if (!crypto::Sha1Of(signedText, digest))
        cryptoFailure("SHA-1");
    return signatureOf(digest);
}

std::string CompleteReport(const std::string& header, const std::string& failed,
                           const std::string& succeeded) {
    const std::string rule(28, '-');
    std::string text;
    appendLines(text, header);
    text += "\r\nNICHT GELÖSCHTE DATEN:\r\n" + rule + "\r\n";
    appendLines(text, failed);
    text += "\r\nErfolgreich gelöschte Daten:\r\n" + rule + "\r\n";
    appendLines(text, succeeded);

    const std::string signature = ReportSignature(text);
    text += kCrLf;
    text += kReportBeginMarker;
    text += kCrLf;
    text += signature;
    text += kCrLf;
    text += kReportEndMarker;
    return text;
}

bool VerifyReport(std::string_view content) {
    if (content.size() < kTrailerSize)
        return false;
    const std::string_view signedText = content.substr(0, content.size() - kTrailerSize);
    std::string problem;
    const std::string_view stored = storedSignature(content.substr(signedText.size()), problem);
    return !stored.empty() && stored == ReportSignature(signedText);
}

bool VerifyReportFile(const std::string& path, std::string* problem) {
    setProblem(problem, {});
    // Looked at before it is opened, so that a FIFO given by mistake does not hang us.
    const std::uint32_t attributes = platform().GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        setProblem(problem, "Datei kann nicht gelesen werden");
        return false;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        setProblem(problem, "keine reguläre Datei");
        return false;
    }
    Handle file = platform().CreateFile(path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file) {
        setProblem(problem, "Datei kann nicht gelesen werden");
        return false;
    }
    // What was opened, not what the name led to a moment before.
    BY_HANDLE_FILE_INFORMATION opened;
    if (!platform().GetFileInformationByHandle(file, opened) ||
        opened.FileAttributes != FILE_ATTRIBUTE_NORMAL) {
        setProblem(problem, "keine reguläre Datei");
        return false;
    }

    // Hash all but the last kTrailerSize bytes seen so far; what remains at the end is the
    // trailer. This does not rely on the file's size.
    Sha1 sha1;
    std::string pending;
    std::vector<std::byte> chunk(1 << 16);
    for (;;) {
        std::uint32_t got = 0;
        if (!platform().ReadFile(file, chunk, got)) {
            setProblem(problem, "Datei kann nicht gelesen werden");
            return false;
        }
        if (got == 0)
            break;
        pending.append(reinterpret_cast<const char*>(chunk.data()), got);
        if (pending.size() > kTrailerSize) {
            const std::size_t hashed = pending.size() - kTrailerSize;
            sha1.update(std::string_view(pending).substr(0, hashed));
            pending.erase(0, hashed);
        }
    }

    std::string reason;
    const std::string_view stored = storedSignature(pending, reason);
    if (stored.empty()) {
        setProblem(problem, reason);
        return false;
    }
    return stored == signatureOf(sha1.final());
}

} // namespace purgix
