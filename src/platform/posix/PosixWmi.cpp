// The one management query the program asks: model, firmware and serial number of a disk,
// answered from sysfs in the shape the query helper gives.
#include "LinuxSystem.h"
#include "PosixPlatform.h"
#include "formats/Strings.h"
#include "platform/DiskDriveQuery.h"

#include <fstream>
#include <sys/stat.h>

namespace purgix {

namespace {

std::string readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string trimmed(std::string text) {
    const auto last = text.find_last_not_of(std::string(" \t\r\n\0", 5));
    text.erase(last == std::string::npos ? 0 : last + 1);
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string serialOf(const std::string& sysDisk) {
    for (const char* file : {"/device/serial", "/serial"})
        if (std::string serial = ReadSysfs(sysDisk + file); !serial.empty())
            return serial;
    // SCSI unit serial number page: 4 header bytes, then the text.
    const std::string page = readBinary(sysDisk + "/device/vpd_pg80");
    return page.size() > 4 ? trimmed(page.substr(4)) : std::string();
}

// The management service hands ATA serial numbers over as hexadecimal text of the byte-swapped
// characters; consumers undo both steps.
std::string asManagementSerial(const std::string& serial) {
    std::string swapped = serial;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : swapped) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

} // namespace

std::int32_t PosixPlatform::WmiQuery(const std::string& query, T2DimStrArray& table,
                                     std::int32_t& objectCount) {
    table.clear();
    objectCount = 0;
    std::vector<std::string> names;
    std::int32_t diskNumber = 0;
    if (!ParseDiskDriveQuery(query, names, diskNumber)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    table.push_back(names);

    const std::string device = PhysicalDrivePath(diskNumber);
    struct stat st {};
    BlockDeviceIdentity identity;
    if (device.empty() || stat(device.c_str(), &st) != 0)
        return static_cast<std::int32_t>(names.size() - 1);
    // Disks without a model of their own (images, loop and virtual disks) are named after what
    // they are, so that reports and lists can tell them apart.
    std::string sysDisk, model;
    if (S_ISREG(st.st_mode)) {
        model = "Abbilddatei " + device.substr(device.rfind('/') + 1);
    } else if (S_ISBLK(st.st_mode) && IdentifyBlockDevice(st.st_rdev, identity)) {
        sysDisk = "/sys/block/" + identity.diskName;
        model = ReadSysfs(sysDisk + "/device/model");
        if (model.empty())
            model = "Datenträger " + identity.diskName;
    } else {
        return static_cast<std::int32_t>(names.size() - 1);
    }

    std::vector<std::string> row{"1"};
    for (std::size_t i = 1; i < names.size(); ++i) {
        const std::string lower = AsciiLowerCase(names[i]);
        std::string value = "NULL";
        if (lower == "caption" || lower == "model")
            value = model;
        else if (sysDisk.empty())
            value = "NULL";
        else if (lower == "firmwarerevision") {
            value = ReadSysfs(sysDisk + "/device/firmware_rev");
            if (value.empty())
                value = ReadSysfs(sysDisk + "/device/rev");
            if (value.empty())
                value = "NULL";
        } else if (lower == "serialnumber") {
            const std::string serial = serialOf(sysDisk);
            value = serial.empty() ? "NULL" : asManagementSerial(serial);
        }
        row.push_back(value);
    }
    table.push_back(row);
    objectCount = 1;
    return static_cast<std::int32_t>(names.size() - 1);
}

} // namespace purgix
