/*
 * Builds and checks the signed deletion reports. ReportHeader lays out the header with a gap for
 * the end time that InsertEndTime fills later; CompleteReport appends the failed and succeeded
 * sections and a trailer holding a signature, which is the SHA-1 of the text encrypted with AES
 * and written as hex. InterimRecord writes records of an unfinished job, each signed over the
 * previous signature so they form a chain. CheckReport and CheckReportFile feed a ReportReader in
 * pieces; it tells the two forms apart by the first line and checks either the trailer or each
 * record.
 */
#include "WipeLog.h"

#include "platform/Crypto.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Report texts are UTF-8; the signature covers their bytes, so the literals below must be too.
static_assert(std::string_view("ö") == "\xC3\xB6", "the execution character set must be UTF-8");

namespace purgix {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kDigestSize = 20;
constexpr std::size_t kBlockSize = 16;
// Each digest byte becomes two hex digits, so a signature is 40 characters.
constexpr std::size_t kSignatureHexSize = 2 * kDigestSize;
// CR LF, BEGIN, CR LF, signature, CR LF, END: the fixed-size end of every report.
constexpr std::size_t kTrailerSize =
    3 * kCrLf.size() + kReportBeginMarker.size() + kSignatureHexSize + kReportEndMarker.size();

using Digest = crypto::Sha1Digest;
using Block = crypto::AesBlock;
// Ties the sizes used for slicing and the trailer length to the crypto types' real sizes.
static_assert(std::tuple_size_v<Digest> == kDigestSize && std::tuple_size_v<Block> == kBlockSize);

// Every crypto failure ends signing or checking with an exception instead of yielding a signature.
[[noreturn]] void cryptoFailure(const char* what) {
    throw std::runtime_error(std::string("report signature: ") + what + " failed");
}

// Raw AES-256 on single blocks; the chaining is done by hand because it mixes two modes.
class BlockCipher {
public:
    // Set up once per signature; a key that cannot be loaded throws here, before any block is
    // encrypted.
    BlockCipher()
        : aes_({reinterpret_cast<const unsigned char*>(kReportSignatureKey.data()),
                kReportSignatureKey.size()}) {
        if (!aes_)
            cryptoFailure("AES key set-up");
    }

    // Encrypts one block on its own; signatureOf does all chaining.
    Block encrypt(const Block& in) {
        Block out{};
        if (!aes_.encryptBlock(in, out))
            cryptoFailure("AES encryption");
        return out;
    }

private:
    crypto::Aes aes_;
};

// Deterministic: the same digest always gives the same signature, so a check recomputes it and
// compares. The first 16 digest bytes are XORed with the IV and encrypted as one CBC block; the
// last 4 are encrypted one byte at a time in 8-bit CFB.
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
        // Each tail byte is XORed with the first byte of the encrypted register; the register then
        // drops its first byte and takes the new ciphertext byte at its end, so byte 17 depends on
        // byte 16's output.
        tail[i] = digest[kBlockSize + i] ^ aes.encrypt(shift)[0];
        std::rotate(shift.begin(), shift.begin() + 1, shift.end());
        shift.back() = tail[i];
    }

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(kSignatureHexSize);
    // High nibble first in uppercase, e.g. byte 0x3A gives "3A", which is the only form isUpperHex
    // accepts when reading.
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
    // A Sha1 cannot be continued after final, so ReportReader emplaces a fresh one for each
    // interim record.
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
    // Each CR and each LF becomes a space, so "a\r\nb" becomes "a  b" and the field stays on its
    // own row.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// The wiper's texts are CR LF terminated lines; a missing last terminator would merge the
// last line with the next row.
void appendLines(std::string& text, const std::string& lines) {
    text += lines;
    // "x" becomes "x" plus CR LF, a text already ending in CR LF is kept as is, and an empty text
    // adds no blank line.
    if (!lines.empty() && !lines.ends_with(kCrLf))
        text += kCrLf;
}

// Lowercase hex is rejected, since signatures are written only in uppercase.
bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The signature stored in a report's trailer, or an empty view and a reason.
std::string_view storedSignature(std::string_view trailer, std::string& problem) {
    // The reader passes only the last kTrailerSize bytes; a report shorter than the trailer
    // arrives here with fewer bytes.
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
    // The layout must match CompleteReport exactly: CR LF, begin marker, CR LF, 40 signature
    // characters, CR LF, then the end marker as the very last bytes.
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

// A null pointer means the caller does not want the reason.
void setProblem(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

} // namespace

// User, method and start time are flattened to one line each. endTimeOffset is set just after the
// end-time label's tabs and before its CR LF, so the header can be written while the job runs and
// completed later.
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
    // The end time has to be inserted before the header is handed to CompleteReport, or it is not
    // part of the signed text.
    header.insert(endTimeOffset, oneLine(endTime));
}

// Shared by finished reports and interim records, so both are signed the same way.
std::string ReportSignature(std::string_view signedText) {
    Digest digest{};
    if (!crypto::Sha1Of(signedText, digest))
        cryptoFailure("SHA-1");
    return signatureOf(digest);
}

std::string CompleteReport(const std::string& header, const std::string& failed,
                           const std::string& succeeded) {
    // An empty section adds no lines, and its heading is followed directly by the next one.
    const std::string rule(28, '-');
    std::string text;
    appendLines(text, header);
    text += "\r\nNICHT GELÖSCHTE DATEN:\r\n" + rule + "\r\n";
    appendLines(text, failed);
    text += "\r\nErfolgreich gelöschte Daten:\r\n" + rule + "\r\n";
    appendLines(text, succeeded);

    // The signature covers everything up to the succeeded section; the trailer added after it is
    // exactly kTrailerSize bytes, which is what the reader holds back from hashing.
    const std::string signature = ReportSignature(text);
    text += kCrLf;
    text += kReportBeginMarker;
    text += kCrLf;
    text += signature;
    text += kCrLf;
    text += kReportEndMarker;
    return text;
}

namespace {

// Marker, 40 hex digits and the CR LF that ends the line.
constexpr std::size_t kInterimSignatureLine = kInterimMarker.size() + kSignatureHexSize + 2;

// Reads a report as it comes, in pieces of any size: a finished report (its signed text hashed
// while the last kTrailerSize bytes wait for the end) or the interim form (record by record).
class ReportReader {
public:
    void feed(std::string_view bytes) {
        // Until enough bytes have arrived to compare with the interim first line, everything is
        // buffered; e.g. a first piece of 3 bytes only goes into head_. Once the form is known,
        // the buffered bytes are fed again, and the recursion ends after one level because form_
        // is set.
        if (form_ == Form::Unknown) {
            head_.append(bytes);
            if (head_.size() < interimStart().size())
                return;
            form_ = head_.starts_with(interimStart()) ? Form::Interim : Form::Finished;
            std::string head;
            head.swap(head_);
            feed(head);
            return;
        }
        if (form_ == Form::Finished)
            feedFinished(bytes);
        else
            feedInterim(bytes);
    }

    ReportCheck finish() {
        ReportCheck check;
        // An interim report is always reported as interrupted. It is valid once at least one
        // record was signed; bytes after the last signature give a problem text but leave it
        // valid.
        if (form_ == Form::Interim) {
            check = std::move(interim_);
            check.Interrupted = true;
            if (!check.Problem.empty())
                return check;
            // Lines read since the last signature plus a last line that has no LF yet.
            const std::size_t unsignedBytes = recordBytes_ + line_.size();
            if (!chain_.empty() && unsignedBytes > 0)
                check.Problem = std::to_string(unsignedBytes) +
                                " Byte am Ende ohne Signatur (nicht geprüft, beim Abbruch nicht "
                                "zu Ende geschrieben)";
            check.Valid = !chain_.empty();
            // With no signed record this replaces any unsigned-bytes text.
            if (!check.Valid)
                check.Problem = "Zwischenstand ohne Signatur";
            return check;
        }
        // Content shorter than the interim first line never chose a form and is checked as a
        // finished report, which then fails the trailer check.
        if (form_ == Form::Unknown)
            feedFinished(std::exchange(head_, {}));
        const std::string_view stored = storedSignature(pending_, check.Problem);
        // Everything before the held-back trailer has been hashed, so this recomputes the
        // signature CompleteReport wrote.
        check.Valid = !stored.empty() && stored == signatureOf(sha1_.final());
        return check;
    }

private:
    enum class Form { Unknown, Finished, Interim };

    static const std::string& interimStart() {
        static const std::string start = std::string(kInterimFirstLine) + std::string(kCrLf);
        return start;
    }

    void feedFinished(std::string_view bytes) {
        // Only the last kTrailerSize bytes are kept: with a trailer size T, 1000 buffered bytes
        // hash the first 1000 - T and keep T. At the end, pending_ holds exactly the trailer.
        pending_.append(bytes);
        if (pending_.size() > kTrailerSize) {
            const std::size_t hashed = pending_.size() - kTrailerSize;
            sha1_.update(std::string_view(pending_).substr(0, hashed));
            pending_.erase(0, hashed);
        }
    }

    void feedInterim(std::string_view bytes) {
        // Lines are split at LF and may span pieces; line_ gathers the partial line. After the
        // first problem, the remaining bytes are ignored.
        while (!bytes.empty() && interim_.Problem.empty()) {
            const std::size_t end = bytes.find('\n');
            line_.append(bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1));
            if (end == std::string_view::npos)
                return;
            bytes.remove_prefix(end + 1);
            takeLine();
            line_.clear();
        }
    }

    void takeLine() {
        if (!line_.starts_with(kInterimMarker)) {
            // Content lines are hashed with their CR LF, as InterimRecord signs them.
            record_->update(line_);
            recordBytes_ += line_.size();
            const std::string_view text = std::string_view(line_).substr(
                0, line_.ends_with(kCrLf) ? line_.size() - kCrLf.size() : line_.size());
            // The fields are held until the record's signature checks, so an unsigned tail adds
            // nothing to the result; a later under-way line in a record replaces an earlier one.
            if (text.starts_with(kInterimUnderWay))
                underWay_ = text.substr(kInterimUnderWay.size());
            else if (text.starts_with(kInterimTableDeleted))
                tables_.emplace_back(text.substr(kInterimTableDeleted.size()));
            return;
        }
        const std::string_view signature =
            std::string_view(line_).substr(kInterimMarker.size(), kSignatureHexSize);
        // The marker line must be exactly marker, 40 uppercase hex digits and CR LF.
        if (line_.size() != kInterimSignatureLine || !line_.ends_with(kCrLf) ||
            !std::all_of(signature.begin(), signature.end(), isUpperHex)) {
            interim_.Problem = "Signaturzeile eines Zwischenstands ist fehlerhaft";
            return;
        }
        // Mirrors InterimRecord, which signs the previous chain, the record and kInterimDomain in
        // that order.
        record_->update(kInterimDomain);
        if (signature != signatureOf(record_->final())) {
            interim_.Problem = "Signatur eines Zwischenstands stimmt nicht";
            return;
        }
        // The verified signature opens the next record's hash, so a record moved, dropped or
        // edited breaks every later signature.
        chain_ = signature;
        if (underWay_)
            interim_.UnderWay = std::move(*underWay_);
        std::move(tables_.begin(), tables_.end(), std::back_inserter(interim_.TablesDeleted));
        underWay_.reset();
        tables_.clear();
        record_.emplace();
        record_->update(chain_);
        recordBytes_ = 0;
    }

    Form form_ = Form::Unknown;
    std::string head_;
    // The finished form.
    Sha1 sha1_;
    std::string pending_;
    // The interim form: the record being read and what its lines say, taken when it is signed.
    std::string line_;
    // Optional so that a new hash can be emplaced after final.
    std::optional<Sha1> record_{std::in_place};
    std::size_t recordBytes_ = 0;
    std::string chain_;
    std::optional<std::string> underWay_;
    std::vector<std::string> tables_;
    ReportCheck interim_;
};

} // namespace

// Each line starting with '#' is written with a leading space, so no content line in the record
// starts with '#'. Chain is updated to the new signature, and the caller must pass it to the next
// call for the records to chain. Empty Lines give only a signature line.
std::string InterimRecord(const std::string& Lines, std::string& Chain) {
    std::string record;
    for (std::size_t start = 0; start < Lines.size();) {
        std::size_t end = Lines.find(kCrLf, start);
        end = end == std::string::npos ? Lines.size() : end + kCrLf.size();
        if (Lines[start] == '#')
            record += ' ';
        record.append(Lines, start, end - start);
        start = end;
    }
    // The reader splits at LF, so a missing last CR LF would join the content with the signature
    // line.
    if (!record.empty() && !record.ends_with(kCrLf))
        record += kCrLf;
    Chain = ReportSignature(Chain + record + std::string(kInterimDomain));
    record += kInterimMarker;
    record += Chain;
    record += kCrLf;
    return record;
}

ReportCheck CheckReport(std::string_view content) {
    ReportReader reader;
    reader.feed(content);
    return reader.finish();
}

// Only a finished report with a matching signature passes; a valid interim report does not.
bool VerifyReport(std::string_view content) {
    const ReportCheck check = CheckReport(content);
    return check.Valid && !check.Interrupted;
}

ReportCheck CheckReportFile(const std::string& path) {
    ReportCheck check;
    // Looked at before it is opened, so that a FIFO given by mistake does not hang us.
    const std::uint32_t attributes = platform().GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        check.Problem = "Datei kann nicht gelesen werden";
        return check;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        check.Problem = "keine reguläre Datei";
        return check;
    }
    Handle file = platform().CreateFile(path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file) {
        check.Problem = "Datei kann nicht gelesen werden";
        return check;
    }
    // What was opened, not what the name led to a moment before.
    BY_HANDLE_FILE_INFORMATION opened;
    // Only attributes exactly equal to FILE_ATTRIBUTE_NORMAL pass this check.
    if (!platform().GetFileInformationByHandle(file, opened) ||
        opened.FileAttributes != FILE_ATTRIBUTE_NORMAL) {
        check.Problem = "keine reguläre Datei";
        return check;
    }
    // This does not rely on the file's size.
    ReportReader reader;
    // 64 KiB pieces; the reader accepts any split, so the file is never read whole.
    std::vector<std::byte> chunk(1 << 16);
    for (;;) {
        std::uint32_t got = 0;
        if (!platform().ReadFile(file, chunk, got)) {
            check.Problem = "Datei kann nicht gelesen werden";
            return check;
        }
        // A read that returns no bytes marks the end of the file.
        if (got == 0)
            break;
        reader.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), got));
    }
    return reader.finish();
}

bool VerifyReportFile(const std::string& path, std::string* problem) {
    ReportCheck check = CheckReportFile(path);
    // A valid interim report gets its own reason for not being accepted.
    if (check.Valid && check.Interrupted)
        check.Problem = "unterbrochen: Zwischenstand eines nicht beendeten Auftrags";
    // A signature that just does not match has no reason of its own.
    setProblem(problem, check.Problem);
    return check.Valid && !check.Interrupted;
}

} // namespace purgix
