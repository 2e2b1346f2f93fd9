/*
 * Tests how the job erases a disk through the drive's own commands: NVMe Sanitize and Format NVM,
 * ATA Sanitize and Security Erase Unit, and SCSI Sanitize. FakeDrive plays the drive: it answers
 * NVMe admin and SCSI pass-through commands from fields that each case sets, and records every
 * command as text. Each test maps disk 7 to a partitioned image through SanitizeDisk and installs
 * the fake with ScopedPlatform. It then runs Prepare, Execute and Finish, and compares the
 * recorded commands with the k-constants and helpers and the report with expected lines. The fake
 * never writes the image, so whether a table remains shows only what the job did itself.
 */
#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <span>
#include <thread>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

// The command as the standard lays it out, field by field.
std::string describe(const NvmeCommand& command) {
    // Renders the opcode, the namespace, CDW10 to CDW15 in hex and the data length. Even a
    // ten-digit length stays under 128 characters. kIdentify, sanitize() and format() must match
    // this layout character for character.
    char text[128];
    std::snprintf(text, sizeof text,
                  "op %02X nsid %08X cdw10-15 %08X %08X %08X %08X %08X %08X len %u", command.Opcode,
                  command.Nsid, command.Cdw[0], command.Cdw[1], command.Cdw[2], command.Cdw[3],
                  command.Cdw[4], command.Cdw[5], command.DataLength);
    return text;
}

// The registers of an ATA Status Return: SANITIZE STATUS EXT's count and LBA, an error.
struct AtaReply {
    // Count register. In the cases, bit 15 marks a completed sanitize, bit 14 one in progress and
    // bit 13 a frozen drive. All 16 bits reach the job only in descriptor-format sense.
    std::uint16_t count = 0;
    // Carried in the LBA register's low bytes. A case's 0x4000 and 0xC000 step through a quarter
    // and three quarters of 65536.
    std::uint16_t progress = 0;
    // Error register. Any non-zero value also sets the error bit in the returned status, giving
    // 0x51 instead of 0x50.
    std::uint8_t error = 0;
};

// A SCSI answer in fixed-format sense: key, ASC, ASCQ, progress (SKSV set where non-zero).
struct SenseReply {
    std::uint8_t key = 0, asc = 0, ascq = 0;
    // Stored big-endian at sense bytes 16 and 17, with SKSV (0x80 at byte 15) only when non-zero,
    // so 0 means no progress field at all.
    std::uint16_t progress = 0;
};

// A drive that is no real drive (NVMe, ATA behind a translation, SCSI, or a bridge that blocks
// everything): it checks nothing itself but records every command it is sent, and answers as
// the case says.
class FakeDrive : public ForwardingPlatform {
public:
    // Reported through GetStorageMediaInfo. The table test also copies it into the disk's own
    // Media, because that TDeviceInfo is built before the fake is installed.
    TMediaKind kind = TMediaKind::mk_nvme;
    // SANICAP low byte at Identify Controller byte 328: bit 0 crypto erase, bit 1 block erase, bit
    // 2 overwrite. So 0x7 offers all three, 0x1 only crypto, and 0 none.
    std::uint8_t sanicap = 0x7;
    // OACS goes to byte 256, where bit 1 means Format NVM is supported. FNA goes to byte 524,
    // where bit 1 makes the secure erase reach all namespaces and bit 2 offers crypto erase.
    std::uint8_t oacs = 0, fna = 0;
    // Answered to the namespace list (CNS 2) as little-endian 32-bit IDs. A second entry makes the
    // job refuse any erase that would reach every namespace.
    std::vector<std::uint32_t> namespaces{1};
    std::uint8_t flbas = 0x12, dps = 0x09; // LBA format 2 with its metadata, PI type 1 first
    // Completion status of the Sanitize command itself. A non-zero value makes the job refuse
    // before any log poll: the cases expect 0x002 reported as unsupported and 0x01E as a sanitize
    // already running.
    std::uint16_t sanitizeStatus = 0;
    // Completion status of Format NVM. The case with 0x10A expects that code quoted in the
    // refusal.
    std::uint16_t formatStatus = 0;
    int formatMillis = 0;             // how long Format NVM takes to answer
    std::vector<std::uint8_t> fpi{0}; // Identify Namespace's FPI at each ask; the last stays
    // The Sanitize Status log at each poll (SSTAT, SPROG); the last one stays.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> log{{1, 0}};
    // Makes every Get Log Page fail with ERROR_IO_DEVICE, so the result stays unconfirmed.
    bool logUnreadable = false;
    // Every command in arrival order. NVMe commands go through describe, SCSI ones as the CDB's
    // hex bytes, and a MODE SELECT gets its D_SENSE request appended.
    std::vector<std::string> sent;
    std::uint32_t longestTimeoutMs = 0; // 0: a command left to the system's own limit
    // Latches true once any NVMe command arrives with TimeoutMs 0. The listing test expects it to
    // stay false.
    bool systemTimeout = false;

    // Ata answers ATA PASS-THROUGH(16) as a translation would. Scsi refuses that command with
    // invalid operation code and answers SCSI commands. Blocked fails every pass-through at the
    // platform call.
    enum Transport { Ata, Scsi, Blocked } transport = Ata;
    // Bits as the cases use them: 12 means the sanitize feature set, 13 crypto scramble, 14
    // overwrite and 15 block erase. A value of 0 means no sanitize feature set.
    std::uint16_t sanitizeWord = 0xF000; // IDENTIFY word 59
    // Bit 0 is supported, bit 3 frozen and bit 5 enhanced erase. Bit 1 is also OR-ed in while the
    // fake holds a password.
    std::uint16_t securityWord = 0; // IDENTIFY word 128 (security enabled follows the password)
    // SANITIZE STATUS EXT replies in order, with the last repeated. The job asks once before
    // sending a sanitize, so the first entry is that pre-check; {0x2000} there means frozen and
    // ends the job.
    std::vector<AtaReply> ataLog{{0x8000}};
    // A listed command answers with error register 0x04 before any state change. For example,
    // 0xB412 refuses block erase and 0xF400 refuses the security erase.
    std::set<std::uint16_t> aborted; // ATA command << 8 | feature
    // When true, SECURITY ERASE UNIT leaves the password set. The IDENTIFY after it then still
    // shows security enabled, and the erase goes unconfirmed.
    bool eraseKeepsPassword = false;
    int eraseMillis = 0;         // how long SECURITY ERASE UNIT takes to answer
    std::uint16_t eraseTime = 0; // IDENTIFY word 89
    // The translation's D_SENSE: ATA registers whole in descriptor-format sense, else their low
    // bytes in fixed format; whether MODE SELECT may change it.
    bool descriptorSense = true;
    // When false, a MODE SELECT gets CHECK CONDITION and D_SENSE stays as it was, so the ATA
    // status keeps losing its count's high byte.
    bool senseSwitchable = true;
    std::set<std::uint8_t> scsiOffers{0x02}; // SANITIZE service actions
    // Refuses every SCSI command with invalid operation code, except ATA PASS-THROUGH, MODE
    // SENSE(10) and MODE SELECT(10), which are handled before this check.
    bool scsiRefusesAll = false;
    SenseReply sanitizeRefusal; // key 0: SCSI SANITIZE taken
    // REQUEST SENSE replies in order, with the last repeated. The default single empty reply means
    // no sense, which the SCSI cases treat as the sanitize being done.
    std::vector<SenseReply> senseLog{{}};

    // Answers by opcode. Identify (0x06) fills controller, namespace-list or namespace data by
    // CNS. Sanitize (0x84) and Format NVM (0x80) return only a status, and Get Log Page (0x02)
    // returns the next scripted Sanitize Status entry. Returns false only for an unreadable log; a
    // refusal is a true return with a non-zero status.
    bool NvmeAdminCommand(Handle&, const NvmeCommand& command, std::vector<std::uint8_t>& data,
                          std::uint16_t& status) override {
        // A blocking command runs beside the job's questions, as on a controller.
        std::unique_lock lock(mutex_);
        sent.push_back(describe(command));
        // Keeps the maximum, so one long command shows even among short ones. The listing test
        // bounds it at 5000 ms.
        longestTimeoutMs = std::max(longestTimeoutMs, command.TimeoutMs);
        systemTimeout = systemTimeout || command.TimeoutMs == 0;
        // Every answer starts zero-filled at the requested length, so fields left unset read as 0.
        // data.at() throws if the length is too short for an offset written below.
        data.assign(command.DataLength, 0);
        status = 0;
        switch (command.Opcode) {
        case 0x06:
            // CDW10 carries the CNS: 1 is Identify Controller and 2 the active namespace list.
            // Anything else, which the job sends as 0 with nsid 1, is Identify Namespace.
            if (command.Cdw[0] == 1) {
                data.at(328) = sanicap;
                data.at(256) = oacs;
                data.at(524) = fna;
            } else if (command.Cdw[0] == 2) {
                for (std::size_t i = 0; i < namespaces.size(); ++i)
                    for (int b = 0; b < 4; ++b)
                        data.at(4 * i + b) = static_cast<std::uint8_t>(namespaces[i] >> 8 * b);
            } else {
                data.at(26) = flbas;
                data.at(29) = dps;
                // Each Identify Namespace takes the next FPI entry, with the last repeated.
                // fpiAsked_ counts asks over the whole run, including the one before the format
                // starts.
                data.at(32) = fpi[std::min(fpiAsked_++, fpi.size() - 1)];
            }
            break;
        case 0x84:
            status = sanitizeStatus;
            break;
        case 0x80:
            status = formatStatus;
            // The lock is dropped before the wait, so Identify Namespace polls can still be
            // answered while Format NVM is outstanding. The format progress test depends on this.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(formatMillis));
            break;
        case 0x02: {
            if (logUnreadable) {
                SetLastError(ERROR_IO_DEVICE);
                return false;
            }
            // SPROG goes little-endian into bytes 0-1 and SSTAT into bytes 2-3. For example, {2,
            // 0x4000} reads as in progress at 16384 of 65536, a quarter.
            const auto [sstat, sprog] = log[std::min(polls_++, log.size() - 1)];
            data.at(0) = static_cast<std::uint8_t>(sprog);
            data.at(1) = static_cast<std::uint8_t>(sprog >> 8);
            data.at(2) = static_cast<std::uint8_t>(sstat);
            data.at(3) = static_cast<std::uint8_t>(sstat >> 8);
            break;
        }
        default:
            status = 0x001; // invalid opcode
        }
        return true;
    }
    // Records the CDB, then answers by transport and opcode. ATA PASS-THROUGH(16) (0x85) is
    // answered as a translation, and MODE SENSE/SELECT(10) manage D_SENSE. SANITIZE, REPORT
    // SUPPORTED OPERATION CODES and REQUEST SENSE come from the scripted fields. Refusals are
    // CHECK CONDITION with fixed-format sense and a true return; only Blocked returns false.
    bool ScsiPassThrough(Handle&, const ScsiCommand& command, ScsiAnswer& answer) override {
        sent.push_back(test::HexBytes(command.Cdb));
        longestTimeoutMs = std::max(longestTimeoutMs, command.TimeoutMs);
        // Resets the answer first, so status, data and sense from an earlier command never carry
        // into this one.
        answer = ScsiAnswer{};
        // The record and timeout are taken before this check, so a blocked bridge still shows the
        // one command it was sent.
        if (transport == Blocked) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        answer.Data.assign(command.DataLength, 0);
        if (command.Cdb[0] == 0x85) {
            // Outside the Ata transport there is no translation, so the answer is invalid
            // operation code. This is how the SCSI cases see their first IDENTIFY refused.
            if (transport != Ata)
                return check(answer, {0x5, 0x20, 0x00});
            // Packs the ATA command (CDB byte 14) above the feature (byte 4), matching the aborted
            // keys. kAtaBlockErase has 0xB4 and 0x12, giving 0xB412.
            const std::uint16_t op =
                static_cast<std::uint16_t>(command.Cdb[14] << 8 | command.Cdb[4]);
            if (aborted.contains(op))
                return ataReturn(answer, {.error = 0x04});
            switch (op >> 8) {
            case 0xEC:
                // IDENTIFY DEVICE: word 82 bit 1 mirrors securityWord bit 0, and words 85 and 128
                // carry bit 1 while a password is set. The IDENTIFY after an erase therefore shows
                // whether the password went away.
                setWord(answer.Data, 59, sanitizeWord);
                setWord(answer.Data, 82, securityWord & 1 ? 0x2 : 0);
                setWord(answer.Data, 85, password_ ? 0x2 : 0);
                setWord(answer.Data, 89, eraseTime);
                setWord(answer.Data, 128, securityWord | (password_ ? 0x2 : 0));
                break;
            case 0xB4:
                // Only the status query (feature 0) returns the scripted registers. The sanitize
                // actions themselves just complete with good status.
                if (op == 0xB400)
                    return ataReturn(answer, ataLog[std::min(ataPolls_++, ataLog.size() - 1)]);
                break;
            case 0xF1:
                // The password follows the security commands. SET PASSWORD sets it, ERASE UNIT
                // clears it unless eraseKeepsPassword is set, and DISABLE PASSWORD clears it.
                // ERASE PREPARE (0xF3) changes nothing.
                password_ = true;
                break;
            case 0xF4:
                // A real sleep, not the overridden Sleep, so the erase takes wall-clock time for
                // the blocking-erase test to measure against.
                std::this_thread::sleep_for(std::chrono::milliseconds(eraseMillis));
                password_ = eraseKeepsPassword;
                break;
            case 0xF6:
                password_ = false;
                break;
            }
            return true;
        }
        if (command.Cdb[0] == 0x5A) {
            // MODE SENSE(10) of the Control page, no block descriptors.
            answer.Data = {0, 18, 0, 0, 0, 0, 0, 0, 0x8A, 0x0A, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // Byte 10 is byte 2 of the Control page after the 8-byte header, and bit 0x04 there is
            // D_SENSE.
            answer.Data[10] |= descriptorSense ? 0x04 : 0;
            return true;
        }
        if (command.Cdb[0] == 0x55) {
            // Reads the D_SENSE bit at the same offset of the parameter data the job sends. It is
            // appended to the recorded CDB so that kDescriptorSenseOn and kDescriptorSenseOff tell
            // the two requests apart.
            const bool asked = command.Data.at(10) & 0x04;
            sent.back() += asked ? " (D_SENSE 1)" : " (D_SENSE 0)";
            if (!senseSwitchable)
                return check(answer, {0x5, 0x26, 0x00});
            descriptorSense = asked;
            return true;
        }
        if (scsiRefusesAll)
            return check(answer, {0x5, 0x20, 0x00});
        switch (command.Cdb[0]) {
        case 0xA3:
            // Support field of the one-command report: 3 means supported and 1 not supported. It
            // is keyed on the requested service action in CDB byte 5.
            answer.Data[1] = scsiOffers.contains(command.Cdb[5]) ? 3 : 1;
            break;
        case 0x48:
            // A non-zero key refuses SANITIZE with that sense; key 0 lets it complete at once.
            if (sanitizeRefusal.key)
                return check(answer, sanitizeRefusal);
            break;
        case 0x03:
            // Each REQUEST SENSE returns the next scripted reply as data in fixed format, with the
            // last repeated.
            fixedSense(answer.Data, senseLog[std::min(scsiPolls_++, senseLog.size() - 1)]);
            break;
        }
        return true;
    }
    // The job's waits between polls cost no time; only formatMillis and eraseMillis sleep for
    // real.
    void Sleep(std::uint32_t) override {}
    // Takes the real media info for the mapped path and overrides only the kind and namespace, so
    // the job routes by the case's kind.
    bool GetStorageMediaInfo(const std::string& path, STORAGE_MEDIA_INFO& media) override {
        if (!ForwardingPlatform::GetStorageMediaInfo(path, media))
            return false;
        media.Kind = kind;
        media.NvmeNamespace = 1;
        return true;
    }

private:
    // ATA IDENTIFY words are 16-bit little-endian, with word n at bytes 2n and 2n+1. For example,
    // word 59 sits at bytes 118 and 119.
    static void setWord(std::vector<std::uint8_t>& data, std::size_t index, std::uint16_t value) {
        data.at(2 * index) = static_cast<std::uint8_t>(value);
        data.at(2 * index + 1) = static_cast<std::uint8_t>(value >> 8);
    }
    // Fixed-format sense (0x70) with additional length 10, 18 bytes in all. Progress goes
    // big-endian into bytes 16-17, with SKSV only when non-zero.
    static void fixedSense(std::vector<std::uint8_t>& sense, const SenseReply& reply) {
        sense.assign(18, 0);
        sense[0] = 0x70;
        sense[2] = reply.key;
        sense[7] = 10;
        sense[12] = reply.asc;
        sense[13] = reply.ascq;
        if (reply.progress) {
            sense[15] = 0x80;
            sense[16] = static_cast<std::uint8_t>(reply.progress >> 8);
            sense[17] = static_cast<std::uint8_t>(reply.progress);
        }
    }
    // Status 2 is CHECK CONDITION. The call still returns true because the command reached the
    // device.
    static bool check(ScsiAnswer& answer, const SenseReply& reply) {
        answer.Status = 2;
        fixedSense(answer.Sense, reply);
        return true;
    }
    // Builds the ATA Status Return the job reads back. With D_SENSE off, only low bytes fit: count
    // low at byte 6 and LBA low bytes at 9-10. Byte 8 flags that the count's high byte is non-zero
    // without carrying it. So 0x8000 arrives as count 0 with that flag, which is why the
    // fixed-sense case needs D_SENSE switched on to see completion.
    bool ataReturn(ScsiAnswer& answer, const AtaReply& reply) const {
        answer.Status = 2;
        if (!descriptorSense) {
            // Fixed format: the low bytes, flags for the high ones.
            answer.Sense.assign(18, 0);
            answer.Sense[0] = 0xF0;
            answer.Sense[2] = 0x1;
            answer.Sense[3] = reply.error;
            answer.Sense[4] = reply.error ? 0x51 : 0x50;
            answer.Sense[5] = 0x40;
            answer.Sense[6] = static_cast<std::uint8_t>(reply.count);
            answer.Sense[7] = 10;
            answer.Sense[8] = static_cast<std::uint8_t>(0x80 | (reply.count >> 8 ? 0x40 : 0));
            answer.Sense[9] = static_cast<std::uint8_t>(reply.progress);
            answer.Sense[10] = static_cast<std::uint8_t>(reply.progress >> 8);
            answer.Sense[13] = 0x1D;
            return true;
        }
        // Descriptor format (0x72), sense key 1 with 0x00/0x1D, holding one ATA Status Return
        // descriptor (code 0x09, length 0x0C). It carries the error, both count bytes, progress as
        // the LBA low and mid bytes, device 0x40, and the status with the error bit set to match
        // the reply.
        answer.Sense = {0x72,
                        0x01,
                        0x00,
                        0x1D,
                        0,
                        0,
                        0,
                        0x0E,
                        0x09,
                        0x0C,
                        0x01,
                        reply.error,
                        static_cast<std::uint8_t>(reply.count >> 8),
                        static_cast<std::uint8_t>(reply.count),
                        0,
                        static_cast<std::uint8_t>(reply.progress),
                        0,
                        static_cast<std::uint8_t>(reply.progress >> 8),
                        0,
                        0,
                        0x40,
                        static_cast<std::uint8_t>(reply.error ? 0x51 : 0x50)};
        return true;
    }

    // Poll cursors, one per scripted list. Each only grows, so min() pins it at the list's last
    // entry.
    std::size_t polls_ = 0, ataPolls_ = 0, scsiPolls_ = 0, fpiAsked_ = 0;
    // Guards only the NVMe path, where Format NVM blocks while Identify Namespace is polled.
    std::mutex mutex_;
    // Set by SECURITY SET PASSWORD and reported back through IDENTIFY words 85 and 128.
    bool password_ = false;
};

// Identify Controller is CNS 1. kNamespaces is CNS 2 and kIdentifyNamespace is CNS 0 for namespace
// 1, all with 4096-byte answers.
const std::string kIdentify =
    "op 06 nsid 00000000 cdw10-15 00000001 00000000 00000000 00000000 00000000 00000000 len 4096";
const std::string kNamespaces =
    "op 06 nsid 00000000 cdw10-15 00000002 00000000 00000000 00000000 00000000 00000000 len 4096";
const std::string kIdentifyNamespace =
    "op 06 nsid 00000001 cdw10-15 00000000 00000000 00000000 00000000 00000000 00000000 len 4096";
// Get Log Page for log 0x81 across all namespaces. NUMDL 0x7F is zero-based, so it asks for 128
// dwords, which is 512 bytes.
const std::string kStatusLog =
    "op 02 nsid FFFFFFFF cdw10-15 007F0081 00000000 00000000 00000000 00000000 00000000 len 512";
// The CDBs, as the formats' own test spells them out.
const std::string kAtaIdentify = "85 08 0E 00 00 00 01 00 00 00 00 00 00 40 EC 00";
// SANITIZE STATUS EXT through ATA PASS-THROUGH(16), with command 0xB4 at byte 14 and feature 0 at
// byte 4.
const std::string kAtaStatus = "85 07 20 00 00 00 00 00 00 00 00 00 00 40 B4 00";
// MODE SENSE(10) of page 0x0A with DBD set and an allocation length of 0x0108, which is 264.
const std::string kModeSense = "5A 08 0A 00 00 00 00 01 08 00";
// MODE SELECT(10) with a 0x14, or 20-byte, parameter list. The suffix is the D_SENSE value the
// fake found in that list.
const std::string kDescriptorSenseOn = "55 10 00 00 00 00 00 00 14 00 (D_SENSE 1)";
const std::string kDescriptorSenseOff = "55 10 00 00 00 00 00 00 14 00 (D_SENSE 0)";
const std::string kAtaDisablePassword = "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F6 00";
// Sanitize actions through the translation, with feature 0x12 for block erase, 0x11 for crypto
// scramble and 0x14 for overwrite.
const std::string kAtaBlockErase = "85 07 00 00 12 00 00 42 72 00 45 00 6B 40 B4 00";
const std::string kAtaCryptoScramble = "85 07 00 00 11 00 00 43 70 00 79 00 72 40 B4 00";
const std::string kAtaOverwrite = "85 07 00 00 14 00 01 00 00 57 00 4F 00 40 B4 00";
// The security path in the order the cases expect: SET PASSWORD, ERASE PREPARE (0xF3), ERASE UNIT,
// and DISABLE PASSWORD only after a failed erase.
const std::string kAtaSetPassword = "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F1 00";
const std::string kAtaErasePrepare = "85 06 00 00 00 00 00 00 00 00 00 00 00 40 F3 00";
const std::string kAtaEraseUnit = "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F4 00";
// Asks REPORT SUPPORTED OPERATION CODES about SANITIZE (0x48) for one service action. The action
// is written as a decimal digit after a 0, so it matches the hex byte only for actions 0 to 9.
std::string scsiSupport(std::uint8_t action) {
    return "A3 0C 02 48 00 0" + std::to_string(action) + " 00 00 00 40 00 00";
}
// SANITIZE with IMMED (0x80) and service action 2, block erase. The overwrite form is action 1
// with an 8-byte parameter list.
const std::string kScsiBlockErase = "48 82 00 00 00 00 00 00 00 00";
const std::string kScsiOverwrite = "48 81 00 00 00 00 00 00 08 00";
// REQUEST SENSE with an 18-byte allocation, matching what fixedSense produces.
const std::string kRequestSense = "03 00 00 00 12 00";

// Expected Sanitize text: CDW10 as given, namespace 0, no data. For example, 0x13 is overwrite
// (action 3) with one pass in bits 4-7.
std::string sanitize(std::uint32_t cdw10) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", cdw10);
    return "op 84 nsid 00000000 cdw10-15 " + std::string(text) +
           " 00000000 00000000 00000000 00000000 00000000 len 0";
}

// Expected Format NVM text for namespace 1. The cases' 0x332 and 0x532 keep flbas and dps as low
// bits 0x132: LBA format 2, metadata, PI type 1, PI first. Bits 9-11 then set the secure erase: 1
// for user data, 2 for crypto.
std::string format(std::uint32_t cdw10) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", cdw10);
    return "op 80 nsid 00000001 cdw10-15 " + std::string(text) +
           " 00000000 00000000 00000000 00000000 00000000 len 0";
}

// Disk 7: an image with a partition table, taken for an NVMe drive.
struct SanitizeDisk {
    TempDir dir;
    TempDir logs;
    // An 8 MiB image. The MBR written below places one partition at sector 2048, 4096 sectors
    // long.
    DiskImage image{dir, "disk.img", 8 << 20};
    // Maps disk number 7 to the image for the fixture's lifetime through ScopedDriveMap, so
    // TDeviceInfo(7) resolves to it.
    DriveMapFile map{logs, {{"7", image.path()}}};
    ScopedDriveMap scoped{map.path()};
    std::unique_ptr<TDeviceInfo> disk;
    SanitizeDisk() {
        // TDeviceInfo is built here under the real platform. Tests that need the fake's answers in
        // it either set its Media fields themselves or rebuild it under ScopedPlatform.
        RequireRoot();
        WriteMbr(image.path(), {{2048, 4096, 0x83}});
        disk = std::make_unique<TDeviceInfo>(7);
    }
    // True when sfdisk can dump a partition table from the image, that is, when its exit code is
    // 0.
    bool hasTable() const { return RunCommand({"sfdisk", "--dump", image.path()}).exitCode == 0; }
};

TEST(DriveSanitize, EveryAnswerOfTheDriveEndsInItsReportLineAndStatus) {
    // Each case gives the mode asked for, the setup applied to a fresh FakeDrive, the exact
    // commands expected and the result. It also gives the line that must follow the disk's caption
    // and whether a table exists afterwards.
    struct Case {
        const char* what;
        TSanitizeMode mode;
        std::function<void(FakeDrive&)> drive;
        std::vector<std::string> commands;
        TWipeResult result;
        std::string line; // after the caption
        bool table;       // the disk has a table afterwards
    };
    // Shared report prefixes. Each case's expected line is one of these plus its reason or method.
    const std::string confirmed = "=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (NVMe "
                                  "Sanitize, ";
    const std::string refused = "=> Bereinigung durch das Laufwerk nicht möglich: ";
    const std::string frozen = refused +
                               "das Laufwerk ist eingefroren (Frozen); nach Ruhezustand und "
                               "Aufwachen oder Aus- und Wiedereinschalten des Laufwerks erneut "
                               "versuchen.";
    const std::string blocked = refused + "die Verbindung zum Laufwerk (Brücke oder Treiber) lässt "
                                          "seine Befehle nicht durch.";
    const std::string done = "=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (";
    // ata gives an SSD kind with the Ata transport. scsi gives a rotating kind whose link refuses
    // the translation, so the job moves on to SCSI commands.
    auto ata = [](FakeDrive& d) {
        d.kind = TMediaKind::mk_ssd;
        d.transport = FakeDrive::Ata;
    };
    auto scsi = [](FakeDrive& d) {
        d.kind = TMediaKind::mk_rotating;
        d.transport = FakeDrive::Scsi;
    };
    const Case cases[] = {
        {"block erase, in progress, then done",
         sm_block,
         [](FakeDrive& d) {
             // Two in-progress polls, at a quarter and at three quarters, then success: three log
             // reads follow the Sanitize.
             d.log = {{2, 0x4000}, {2, 0xC000}, {1, 0}};
         },
         {kIdentify, kNamespaces, sanitize(0x2), kStatusLog, kStatusLog, kStatusLog},
         wrSuccess,
         confirmed + "Blocklöschung).",
         true},
        {"crypto erase chosen where it is all the drive offers",
         sm_auto,
         [](FakeDrive& d) {
             // Only crypto erase is offered (bit 0). SSTAT 4 is accepted as completion, as is 1.
             d.sanicap = 0x1;
             d.log = {{4, 0}};
         },
         {kIdentify, kNamespaces, sanitize(0x4), kStatusLog},
         wrSuccess,
         confirmed + "kryptographische Löschung).",
         true},
        {"overwrite, one pass",
         sm_overwrite,
         [](FakeDrive&) {},
         {kIdentify, kNamespaces, sanitize(0x13), kStatusLog},
         wrSuccess,
         confirmed + "Überschreiben im Laufwerk).",
         true},
        {"action the drive does not offer",
         sm_block,
         [](FakeDrive& d) { d.sanicap = 0x1; },
         {kIdentify, kNamespaces},
         wrDeviceError,
         refused + "das Laufwerk bietet Blocklöschung nicht an.",
         true},
        {"drive without sanitize",
         sm_auto,
         [](FakeDrive& d) { d.sanicap = 0; },
         {kIdentify, kNamespaces},
         wrDeviceError,
         refused + "das Laufwerk bietet keine Bereinigung (Sanitize) an.",
         true},
        {"command refused as unsupported",
         sm_block,
         [](FakeDrive& d) { d.sanitizeStatus = 0x002; },
         {kIdentify, kNamespaces, sanitize(0x2)},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (NVMe Sanitize, Blocklöschung): nicht "
         "unterstützt.",
         false},
        {"a sanitize already running",
         sm_block,
         [](FakeDrive& d) { d.sanitizeStatus = 0x01E; },
         {kIdentify, kNamespaces, sanitize(0x2)},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (NVMe Sanitize, Blocklöschung): eine Bereinigung "
         "läuft bereits.",
         false},
        {"sanitize failed in the drive",
         sm_block,
         [](FakeDrive& d) {
             // One in-progress poll, then SSTAT 3 for failure. As in every case where the command
             // went out unconfirmed, no table is expected afterwards.
             d.log = {{2, 0x100}, {3, 0}};
         },
         {kIdentify, kNamespaces, sanitize(0x2), kStatusLog, kStatusLog},
         wrDeviceError,
         "=> Bereinigung durch das Laufwerk fehlgeschlagen (NVMe Sanitize, Blocklöschung).",
         false},
        {"no sanitize recorded afterwards",
         sm_block,
         [](FakeDrive& d) {
             // SSTAT 0 after the command means the drive has no sanitize on record.
             d.log = {{0, 0}};
         },
         {kIdentify, kNamespaces, sanitize(0x2), kStatusLog},
         wrDeviceError,
         "=> Laufwerk bestätigt keine Bereinigung (NVMe Sanitize, Blocklöschung).",
         false},
        {"status log unreadable",
         sm_block,
         [](FakeDrive& d) { d.logUnreadable = true; },
         {kIdentify, kNamespaces, sanitize(0x2), kStatusLog},
         wrDeviceError,
         "=> Bereinigungsstatus nicht lesbar, Ergebnis unbestätigt (NVMe Sanitize, "
         "Blocklöschung).",
         false},
        {"ATA sanitize block erase, in progress, then done",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             // The first reply is the pre-check (not frozen), then 0x4000 in progress at two LBA
             // values, then 0x8000 done.
             d.ataLog = {{0}, {0x4000, 0x4000}, {0x4000, 0xC000}, {0x8000}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaBlockErase, kAtaStatus, kAtaStatus, kAtaStatus},
         wrSuccess,
         done + "ATA Sanitize, Blocklöschung).",
         true},
        {"ATA crypto scramble where it is all the drive offers",
         sm_auto,
         [&](FakeDrive& d) {
             ata(d);
             // Word 59 with only bits 12 and 13 set: sanitize with crypto scramble alone, which
             // auto then chooses.
             d.sanitizeWord = 0x3000;
             d.ataLog = {{0}, {0x8000}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaCryptoScramble, kAtaStatus},
         wrSuccess,
         done + "ATA Sanitize, kryptographische Löschung).",
         true},
        {"ATA overwrite",
         sm_overwrite,
         [&](FakeDrive& d) {
             ata(d);
             d.ataLog = {{0}, {0x8000}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaOverwrite, kAtaStatus},
         wrSuccess,
         done + "ATA Sanitize, Überschreiben im Laufwerk).",
         true},
        {"ATA sanitize frozen",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             // Frozen at the pre-check, so no sanitize is sent and the disk keeps its table.
             d.ataLog = {{0x2000}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus},
         wrDeviceError,
         frozen,
         true},
        {"ATA sanitize aborted by the drive",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.ataLog = {{0}};
             // The drive aborts block erase (command 0xB4, feature 0x12), and the refusal quotes
             // error register 0x04.
             d.aborted = {0xB412};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaBlockErase},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (ATA Sanitize, Blocklöschung): Fehlerregister "
         "0x04.",
         false},
        {"ATA sanitize failed in the drive",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             // A progress reply, then an error reply: failure is reported after the second status
             // poll.
             d.ataLog = {{0}, {0x4000, 0x100}, {0, 0, 0x04}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaBlockErase, kAtaStatus, kAtaStatus},
         wrDeviceError,
         "=> Bereinigung durch das Laufwerk fehlgeschlagen (ATA Sanitize, Blocklöschung).",
         false},
        {"ATA sanitize ends without the drive's word that it succeeded",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             // The repeated zero reply never sets bit 15, so the sanitize goes unconfirmed.
             d.ataLog = {{0}};
         },
         {kAtaIdentify, kModeSense, kAtaStatus, kAtaBlockErase, kAtaStatus},
         wrDeviceError,
         "=> Laufwerk bestätigt keine Bereinigung (ATA Sanitize, Blocklöschung).",
         false},
        {"ATA security erase, enhanced, without the sanitize feature set",
         sm_auto,
         [&](FakeDrive& d) {
             ata(d);
             // No sanitize feature set, but security is supported with enhanced erase (0x21). Auto
             // therefore takes the enhanced Security Erase Unit and checks IDENTIFY afterwards.
             d.sanitizeWord = 0;
             d.securityWord = 0x21;
         },
         {kAtaIdentify, kAtaSetPassword, kAtaErasePrepare, kAtaEraseUnit, kAtaIdentify},
         wrSuccess,
         done + "ATA Security Erase Unit, erweitert).",
         true},
        {"ATA security frozen",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.sanitizeWord = 0;
             // Security frozen (bit 3): refused after IDENTIFY alone, before any password is set.
             d.securityWord = 0x09;
         },
         {kAtaIdentify},
         wrDeviceError,
         frozen,
         true},
        {"ATA security erase fails, the password set for it is taken back",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.sanitizeWord = 0;
             d.securityWord = 0x01;
             // ERASE UNIT aborts. DISABLE PASSWORD then succeeds and clears the fake's password,
             // which the report states.
             d.aborted = {0xF400};
         },
         {kAtaIdentify, kAtaSetPassword, kAtaErasePrepare, kAtaEraseUnit, kAtaDisablePassword},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (ATA Security Erase Unit): Fehlerregister 0x04; "
         "das dafür gesetzte Kennwort ist wieder entfernt.",
         false},
        {"ATA security erase the drive does not confirm",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.sanitizeWord = 0;
             d.securityWord = 0x01;
             // The erase answers without error but the password stays, so the final IDENTIFY still
             // shows security enabled.
             d.eraseKeepsPassword = true;
         },
         {kAtaIdentify, kAtaSetPassword, kAtaErasePrepare, kAtaEraseUnit, kAtaIdentify},
         wrDeviceError,
         "=> Laufwerk bestätigt keine Bereinigung (ATA Security Erase Unit).",
         false},
        {"ATA crypto erase only through sanitize",
         sm_crypto,
         [&](FakeDrive& d) {
             ata(d);
             d.sanitizeWord = 0;
             // Security erase only: a crypto erase is refused after IDENTIFY, since only sanitize
             // would offer one here.
             d.securityWord = 0x01;
         },
         {kAtaIdentify},
         wrDeviceError,
         refused + "das Laufwerk bietet kryptographische Löschung nicht an.",
         true},
        {"SCSI block erase, in progress, then done",
         sm_block,
         [&](FakeDrive& d) {
             scsi(d);
             // NOT READY (key 2) with 0x04/0x1B and progress 0x8000, then empty sense: two REQUEST
             // SENSE polls end in success.
             d.senseLog = {{0x2, 0x04, 0x1B, 0x8000}, {}};
         },
         {kAtaIdentify, scsiSupport(2), scsiSupport(3), scsiSupport(1), kScsiBlockErase,
          kRequestSense, kRequestSense},
         wrSuccess,
         done + "SCSI Sanitize, Blocklöschung).",
         true},
        {"SCSI overwrite where it is all the drive offers",
         sm_auto,
         [&](FakeDrive& d) {
             scsi(d);
             // USB kind with SCSI answers. Only overwrite (service action 1) is supported, so auto
             // chooses it.
             d.kind = TMediaKind::mk_usb;
             d.scsiOffers = {0x01};
         },
         {kAtaIdentify, scsiSupport(2), scsiSupport(3), scsiSupport(1), kScsiOverwrite,
          kRequestSense},
         wrSuccess,
         done + "SCSI Sanitize, Überschreiben im Laufwerk).",
         true},
        {"SCSI action the drive does not offer",
         sm_crypto,
         scsi,
         {kAtaIdentify, scsiSupport(2), scsiSupport(3), scsiSupport(1)},
         wrDeviceError,
         refused + "das Laufwerk bietet kryptographische Löschung nicht an.",
         true},
        {"SCSI sanitize refused by the drive",
         sm_block,
         [&](FakeDrive& d) {
             scsi(d);
             // SANITIZE itself gets CHECK CONDITION, and its key, ASC and ASCQ appear in the
             // refusal.
             d.sanitizeRefusal = {0x5, 0x24, 0x00};
         },
         {kAtaIdentify, scsiSupport(2), scsiSupport(3), scsiSupport(1), kScsiBlockErase},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (SCSI Sanitize, Blocklöschung): Sense "
         "0x5/0x24/0x00.",
         false},
        {"SCSI sanitize failed in the drive",
         sm_block,
         [&](FakeDrive& d) {
             scsi(d);
             // Progress sense, then key 3 with 0x31/0x03, which is reported as a failure in the
             // drive.
             d.senseLog = {{0x2, 0x04, 0x1B, 0x100}, {0x3, 0x31, 0x03}};
         },
         {kAtaIdentify, scsiSupport(2), scsiSupport(3), scsiSupport(1), kScsiBlockErase,
          kRequestSense, kRequestSense},
         wrDeviceError,
         "=> Bereinigung durch das Laufwerk fehlgeschlagen (SCSI Sanitize, Blocklöschung).",
         false},
        {"a bridge that lets no pass-through by",
         sm_auto,
         [&](FakeDrive& d) {
             d.kind = TMediaKind::mk_usb;
             // Every pass-through fails at the platform call, so only the first IDENTIFY is
             // recorded.
             d.transport = FakeDrive::Blocked;
         },
         {kAtaIdentify},
         wrDeviceError,
         blocked,
         true},
        {"a bridge that answers every command with an invalid operation code",
         sm_auto,
         [&](FakeDrive& d) {
             scsi(d);
             d.kind = TMediaKind::mk_usb;
             // Invalid operation code for IDENTIFY and for the first support query is enough for
             // the job to call the link blocked.
             d.scsiRefusesAll = true;
         },
         {kAtaIdentify, scsiSupport(2)},
         wrDeviceError,
         blocked,
         true},
        {"format with a crypto erase where the drive has no sanitize",
         sm_auto,
         [](FakeDrive& d) {
             // No sanitize, but Format NVM (OACS bit 1) with crypto erase (FNA bit 2): auto takes
             // a format with secure erase 2.
             d.sanicap = 0;
             d.oacs = 0x02;
             d.fna = 0x04;
         },
         {kIdentify, kNamespaces, kIdentifyNamespace, format(0x532)},
         wrSuccess,
         done + "NVMe Format NVM, kryptographische Löschung).",
         true},
        {"block erase asked of a drive that has only the format's user data erase",
         sm_block,
         [](FakeDrive& d) {
             // Block erase is asked of a drive whose sanitize offers only crypto. The expected
             // commands show Format NVM with user data erase taken instead.
             d.sanicap = 0x1;
             d.oacs = 0x02;
         },
         {kIdentify, kNamespaces, kIdentifyNamespace, format(0x332)},
         wrSuccess,
         done + "NVMe Format NVM, Löschung der Nutzerdaten).",
         true},
        {"a sanitize would erase another namespace too",
         sm_auto,
         [](FakeDrive& d) {
             // A second namespace and no Format NVM (OACS 0). A sanitize would reach both, so the
             // job refuses after the namespace list.
             d.namespaces = {1, 2};
         },
         {kIdentify, kNamespaces},
         wrDeviceError,
         refused + "das Laufwerk trägt 2 Namensbereiche, und seine Löschung erreicht alle, auch "
                   "die nicht gewählten.",
         true},
        {"another namespace: the format of this one alone",
         sm_auto,
         [](FakeDrive& d) {
             d.namespaces = {1, 2};
             // With Format NVM and FNA 0 the format stays on this namespace, so the second
             // namespace is no obstacle.
             d.oacs = 0x02;
         },
         {kIdentify, kNamespaces, kIdentifyNamespace, format(0x332)},
         wrSuccess,
         done + "NVMe Format NVM, Löschung der Nutzerdaten).",
         true},
        {"another namespace within the reach of the format's erase",
         sm_crypto,
         [](FakeDrive& d) {
             d.namespaces = {1, 2};
             d.oacs = 0x02;
             // FNA bit 1 makes the format's erase reach every namespace as well, so the job
             // refuses after Identify Namespace.
             d.fna = 0x06;
         },
         {kIdentify, kNamespaces, kIdentifyNamespace},
         wrDeviceError,
         refused + "das Laufwerk trägt 2 Namensbereiche, und seine Löschung erreicht alle, auch "
                   "die nicht gewählten.",
         true},
        {"format refused by the controller",
         sm_crypto,
         [](FakeDrive& d) {
             d.sanicap = 0;
             d.oacs = 0x02;
             d.fna = 0x04;
             // Format NVM answers 0x10A. The command went out, so no table is expected afterwards.
             d.formatStatus = 0x10A;
         },
         {kIdentify, kNamespaces, kIdentifyNamespace, format(0x532)},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (NVMe Format NVM, kryptographische Löschung): "
         "Statuscode 0x10A.",
         false},
        {"ATA sanitize through a translation that hands back fixed-format sense",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.descriptorSense = false;
             // Fixed-format sense at first. The job switches D_SENSE on before the status check
             // and back off at the end, and the full count reaches it.
             d.ataLog = {{0}, {0x4000, 0x8000}, {0x8000}};
         },
         {kAtaIdentify, kModeSense, kDescriptorSenseOn, kAtaStatus, kAtaBlockErase, kAtaStatus,
          kAtaStatus, kDescriptorSenseOff},
         wrSuccess,
         done + "ATA Sanitize, Blocklöschung).",
         true},
        {"fixed-format sense that stays: the drive's state is not known whole",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.descriptorSense = false;
             // D_SENSE cannot be switched, so 0x8000 arrives only as a flag that the high byte is
             // non-zero. The completion therefore cannot be confirmed.
             d.senseSwitchable = false;
             d.ataLog = {{0}, {0x8000}};
         },
         {kAtaIdentify, kModeSense, kDescriptorSenseOn, kAtaStatus, kAtaBlockErase, kAtaStatus},
         wrDeviceError,
         "=> Bereinigungsstatus nicht lesbar, Ergebnis unbestätigt (ATA Sanitize, Blocklöschung).",
         false},
        {"ATA security erase fails and its password cannot be taken back",
         sm_block,
         [&](FakeDrive& d) {
             ata(d);
             d.sanitizeWord = 0;
             d.securityWord = 0x01;
             // Both the erase and DISABLE PASSWORD abort, so the drive keeps the password the job
             // set, and the report names it.
             d.aborted = {0xF400, 0xF600};
         },
         {kAtaIdentify, kAtaSetPassword, kAtaErasePrepare, kAtaEraseUnit, kAtaDisablePassword},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (ATA Security Erase Unit): Fehlerregister 0x04; "
         "das Laufwerk trägt nun das Benutzerkennwort \"Purgix\".",
         false},
    };
    // Each case gets a fresh image and fake. The disk's TDeviceInfo predates the fake, so its kind
    // and namespace are copied from the case.
    for (const Case& c : cases) {
        SanitizeDisk disk;
        FakeDrive drive;
        c.drive(drive);
        disk.disk->Media.Kind = drive.kind;
        disk.disk->Media.NvmeNamespace = 1;
        auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
        wiper->JobKind = jk_disk;
        wiper->Disks = {disk.disk.get()};
        wiper->Settings.Sanitize = c.mode;
        // A new table after a successful erase is what the table and partitioning checks below
        // rely on.
        wiper->Settings.ReinitDisk = true;
        RecordingSink sink(*wiper);
        TWipeResult result{-1};
        {
            // The fake is installed only around the job; the report is read after it is removed.
            ScopedPlatform scoped(drive);
            ASSERT_EQ(wiper->Prepare(), wrSuccess) << c.what;
            result = wiper->Execute();
            wiper->Finish();
        }
        const std::string report = test::ReadBytes(wiper->LogFileName);
        EXPECT_EQ(result, c.result) << c.what << "\n" << report;
        EXPECT_EQ(drive.sent, c.commands) << c.what;
        // The caption followed by the expected line must appear in the log part that matches the
        // result.
        const std::string& part = c.result == wrSuccess ? wiper->LogSucceeded : wiper->LogFailed;
        EXPECT_NE(part.find(disk.disk->Caption + c.line), std::string::npos) << c.what << "\n"
                                                                             << report;
        // The drive's erase must be the first 'Löschmethode:' line in the report, so no other
        // method is logged before it.
        EXPECT_EQ(report.find("Löschmethode:\t\t\tBereinigung durch das Laufwerk"),
                  report.find("Löschmethode:"))
            << report;
        EXPECT_TRUE(VerifyReport(report));
        // A refusal before the command leaves the disk as it was; a confirmed sanitize gets the
        // new table, an unconfirmed one none.
        EXPECT_EQ(disk.hasTable(), c.table) << c.what;
        if (c.result == wrSuccess) {
            EXPECT_NE(report.find("=> Laufwerk wurde erfolgreich partitioniert."),
                      std::string::npos);
            // On success, the last stored progress must show the whole job done.
            ASSERT_FALSE(sink.stores.empty());
            EXPECT_EQ(sink.stores.back().JobDone, sink.stores.back().JobTotal);
        }
    }
}

TEST(DriveSanitize, ProgressIsShownAndACancelDoesNotClaimTheResult) {
    SanitizeDisk disk;
    FakeDrive drive;
    disk.disk->Media.Kind = drive.kind;
    // SSTAT 2 at half, repeated on every poll, so the sanitize never finishes in the drive.
    drive.log = {{2, 0x8000}};
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_block;
    int polls = 0;
    // The callback returns true on the third progress report, which the expectations treat as the
    // user's cancel.
    RecordingSink sink(*wiper, [&](const TProgress&) { return ++polls == 3; });
    {
        ScopedPlatform scoped(drive);
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        EXPECT_EQ(wiper->Execute(), wrSuccess);
        wiper->Finish();
    }
    const std::string report = test::ReadBytes(wiper->LogFileName);
    ASSERT_GE(sink.stores.size(), 3u);
    // The first stored progress comes from SPROG 0x8000 of 65536, half the disk, so PassDone times
    // 2 equals DiskSize.
    EXPECT_EQ(sink.stores[0].PassDone * 2, disk.disk->DiskSize);
    EXPECT_NE(report.find("=> Bereinigung läuft im Laufwerk weiter, ihr Ergebnis wurde nicht "
                          "abgewartet (NVMe Sanitize, Blocklöschung)."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(Abbruch durch Anwender)"), std::string::npos) << report;
    // No 'bestätigt (' anywhere: a cancelled job must not report a confirmed result.
    EXPECT_EQ(report.find("bestätigt ("), std::string::npos) << report;
}

// A security erase answers only when it is done: the time gone against the drive's estimate is
// its progress, and a cancel waits for the drive instead of claiming or dropping its result.
TEST(DriveSanitize, BlockingEraseShowsItsTimeAndACancelWaitsForTheDrive) {
    SanitizeDisk disk;
    FakeDrive drive;
    drive.kind = TMediaKind::mk_ssd;
    drive.sanitizeWord = 0;
    drive.securityWord = 0x01;
    drive.eraseTime = 1; // two minutes
    // The erase blocks for 2.5 s of real time. That is long enough for progress to be reported
    // before it answers.
    drive.eraseMillis = 2500;
    disk.disk->Media.Kind = drive.kind;
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_auto;
    wiper->Settings.ReinitDisk = true;
    // Cancels at the first progress with PassDone above zero, while ERASE UNIT is still blocking.
    RecordingSink sink(*wiper, [](const TProgress& progress) { return progress.PassDone > 0; });
    {
        ScopedPlatform scoped(drive);
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        EXPECT_EQ(wiper->Execute(), wrSuccess);
        wiper->Finish();
    }
    const std::string report = test::ReadBytes(wiper->LogFileName);
    const auto running = std::find_if(sink.stores.begin(), sink.stores.end(),
                                      [&](const TProgress& p) { return p.PassDone > 0; });
    ASSERT_NE(running, sink.stores.end());
    EXPECT_LT(running->PassDone * 100, disk.disk->DiskSize * 3); // a second or two of two minutes
    EXPECT_NE(report.find("=> Abbruch angefordert; der Löschbefehl des Laufwerks lässt sich nicht "
                          "unterbrechen, sein Ende wird abgewartet (ATA Security Erase Unit)."),
              std::string::npos)
        << report;
    // The erase finished and cleared the password, so the result is confirmed despite the cancel.
    EXPECT_NE(report.find("=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (ATA Security Erase "
                          "Unit)."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(Abbruch durch Anwender)"), std::string::npos) << report;
}

// A format answers only when it is done, but the namespace tells how far it is meanwhile.
TEST(DriveSanitize, FormatShowsHowFarTheDriveSaysItIs) {
    SanitizeDisk disk;
    FakeDrive drive;
    drive.sanicap = 0;
    drive.oacs = 0x02;
    // Format NVM holds its caller for 2.5 s with the lock released, so Identify Namespace polls
    // are answered meanwhile.
    drive.formatMillis = 2500;
    drive.fpi = {0x80, 0x80 | 60, 0x80 | 20}; // asked before, then 40 % and 80 % done
    disk.disk->Media.Kind = drive.kind;
    disk.disk->Media.NvmeNamespace = 1;
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_auto;
    RecordingSink sink(*wiper);
    {
        ScopedPlatform scoped(drive);
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        EXPECT_EQ(wiper->Execute(), wrSuccess);
        wiper->Finish();
    }
    // Only stores strictly between zero and the total count, which leaves out the start and the
    // finish.
    std::vector<std::int64_t> percents;
    for (const TProgress& p : sink.stores)
        if (p.PassDone > 0 && p.PassDone < p.PassTotal)
            percents.push_back(p.PassDone * 100 / p.PassTotal);
    // A poll a second: two while it runs, one where the machine is slow.
    ASSERT_FALSE(percents.empty());
    // The drive's 40 % and 80 % are expected as 39 and 79 in PassDone*100/PassTotal, and no other
    // value may appear in between.
    EXPECT_EQ(percents.front(), 39);
    EXPECT_TRUE(std::all_of(percents.begin(), percents.end(),
                            [](std::int64_t p) { return p == 39 || p == 79; }));
    EXPECT_NE(test::ReadBytes(wiper->LogFileName)
                  .find("=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (NVMe Format NVM, "
                        "Löschung der Nutzerdaten)."),
              std::string::npos);
}

// What a disk's listing shows of its drive's own erase commands, for scripts and for people, and
// the report's header with it.
TEST(DriveSanitize, TheListingAsksTheDriveWhatItCanErase) {
    // names are the identifiers for scripts and text is the line for people. offered is whether
    // ChooseDriveErase with no preference picks anything.
    struct Case {
        const char* what;
        std::function<void(FakeDrive&)> drive;
        std::vector<std::string> names; // none: the drive is not asked or does not answer
        std::string text;
        bool offered; // the window offers the drive's own erase
    };
    const Case cases[] = {
        {"NVMe with sanitize and a format that can erase by key",
         [](FakeDrive& d) {
             // Sanitize block and crypto (bits 0 and 1) plus a format that can erase by key give
             // four names.
             d.sanicap = 0x3;
             d.oacs = 0x02;
             d.fna = 0x04;
         },
         {"sanitize-block", "sanitize-crypto", "format-erase", "format-crypto"},
         "NVMe Sanitize (Blocklöschung, kryptographische Löschung), Format NVM mit Löschung (auch "
         "kryptographisch)",
         true},
        {"NVMe with two namespaces and a sanitize only",
         [](FakeDrive& d) {
             // All three sanitize actions are listed, but two namespaces keep the drive's erase
             // from being offered.
             d.namespaces = {1, 2};
         },
         {"sanitize-block", "sanitize-crypto", "sanitize-overwrite"},
         "NVMe Sanitize (Blocklöschung, kryptographische Löschung, Überschreiben im Laufwerk), 2 "
         "Namensbereiche",
         false},
        {"NVMe without either", [](FakeDrive& d) { d.sanicap = 0; }, {}, "keine", false},
        {"ATA, frozen, enhanced security erase",
         [](FakeDrive& d) {
             d.kind = TMediaKind::mk_ssd;
             d.sanitizeWord = 0;
             // Frozen (bit 3) with enhanced erase (bit 5): listed with 'eingefroren', but not
             // offered.
             d.securityWord = 0x29;
         },
         {"security-erase-enhanced"},
         "Security Erase Unit (erweitert), eingefroren",
         false},
        {"ATA with sanitize and security erase",
         [](FakeDrive& d) {
             d.kind = TMediaKind::mk_rotating;
             // Sanitize with block erase only (bits 12 and 15), plus plain security erase.
             d.sanitizeWord = 0x9000;
             d.securityWord = 0x01;
         },
         {"sanitize-block", "security-erase"},
         "ATA Sanitize (Blocklöschung), Security Erase Unit",
         true},
        {"SCSI with crypto erase",
         [](FakeDrive& d) {
             d.kind = TMediaKind::mk_rotating;
             d.transport = FakeDrive::Scsi;
             // Only service action 3, crypto erase, is supported.
             d.scsiOffers = {0x03};
         },
         {"sanitize-crypto"},
         "SCSI Sanitize (kryptographische Löschung)",
         true},
    };
    for (const Case& c : cases) {
        SanitizeDisk disk;
        FakeDrive drive;
        c.drive(drive);
        std::unique_ptr<TDeviceInfo> listed;
        {
            // Built under the fake, so TDeviceInfo queries the drive itself.
            ScopedPlatform scoped(drive);
            listed = std::make_unique<TDeviceInfo>(7);
        }
        // Erase is present whenever the drive answered, even when it offers nothing, as the
        // 'keine' case shows.
        ASSERT_TRUE(listed->Erase) << c.what;
        // A listing waits seconds at most for a drive that does not answer.
        EXPECT_LE(drive.longestTimeoutMs, 5000u) << c.what;
        EXPECT_FALSE(drive.systemTimeout) << c.what;
        EXPECT_EQ(DriveEraseNames(*listed->Erase), c.names) << c.what;
        EXPECT_EQ(DriveEraseText(*listed->Erase), c.text) << c.what;
        std::string refusal;
        // Offered means a choice with no mode requested succeeds. On a mismatch the refusal text
        // is printed.
        EXPECT_EQ(ChooseDriveErase(*listed->Erase, std::nullopt, refusal).has_value(), c.offered)
            << c.what << ": " << refusal;
    }

    // A bridge that lets nothing pass: no answer, nothing shown; a virtual disk is not asked.
    for (const auto& [kind, transport] : {std::pair{TMediaKind::mk_usb, FakeDrive::Blocked},
                                          {TMediaKind::mk_virtual, FakeDrive::Ata}}) {
        // A blocked USB bridge fails its first command and a virtual disk is not asked. Either way
        // Erase stays empty and at most one command goes out.
        SanitizeDisk disk;
        FakeDrive drive;
        drive.kind = kind;
        drive.transport = transport;
        ScopedPlatform scoped(drive);
        EXPECT_FALSE(TDeviceInfo(7).Erase);
        EXPECT_LE(drive.sent.size(), 1u);
    }

    // The report's header names what the drive offers.
    SanitizeDisk disk;
    FakeDrive drive;
    drive.kind = TMediaKind::mk_ssd;
    drive.sanitizeWord = 0;
    drive.securityWord = 0x01;
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    ScopedPlatform scoped(drive);
    // Rebuilt under the fake so its Erase reaches the report header, where security erase alone is
    // expected.
    disk.disk = std::make_unique<TDeviceInfo>(7);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_auto;
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrSuccess);
    wiper->Finish();
    EXPECT_NE(
        test::ReadBytes(wiper->LogFileName).find("Löschbefehle des Laufwerks: Security Erase Unit"),
        std::string::npos);
}

// Drives of other kinds are not sent these commands at all.
TEST(DriveSanitize, OtherDrivesAreRefusedWithoutACommand) {
    SanitizeDisk disk;
    // A virtual disk: the job refuses before sending anything, and the partition table stays.
    disk.disk->Media.Kind = TMediaKind::mk_virtual;
    FakeDrive drive;
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_auto;
    ScopedPlatform scoped(drive);
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrDeviceError);
    EXPECT_TRUE(drive.sent.empty());
    EXPECT_NE(wiper->LogFailed.find(disk.disk->Caption +
                                    "=> Bereinigung durch das Laufwerk nicht möglich: "
                                    "Bereinigungsbefehle gehen nur an NVMe-, ATA- und "
                                    "SCSI-Laufwerke."),
              std::string::npos)
        << wiper->LogFailed;
    EXPECT_TRUE(disk.hasTable());
}

} // namespace
} // namespace purgix
