#include "formats/DriveCommands.h"

#include <gtest/gtest.h>
#include <vector>

namespace purgix {
namespace {

// Identify Controller data with SANICAP, OACS and FNA set; every other byte 0xFF where the
// case says so, so that a neighbouring field read by mistake shows.
std::vector<std::uint8_t> identify(std::uint8_t sanicap, std::uint8_t oacs, std::uint8_t fna,
                                   std::uint8_t fill) {
    std::vector<std::uint8_t> data(kNvmeIdentifySize, fill);
    data[328] = sanicap;
    data[329] = data[330] = data[331] = 0;
    data[256] = oacs;
    data[257] = 0;
    data[524] = fna;
    return data;
}

TEST(DriveCommands, IdentifyControllerTellsWhatTheDriveCanErase) {
    struct Case {
        std::uint8_t sanicap, oacs, fna, fill;
        bool crypto, block, overwrite, format, formatCrypto;
    };
    for (const Case c : {Case{0x07, 0x02, 0x04, 0x00, true, true, true, true, true},
                         Case{0x02, 0x00, 0x00, 0xFF, false, true, false, false, false},
                         Case{0x01, 0xFD, 0xFB, 0xFF, true, false, false, false, false},
                         Case{0xF8, 0x00, 0x00, 0x00, false, false, false, false, false}}) {
        NvmeEraseAbilities abilities;
        ASSERT_TRUE(
            ParseNvmeIdentifyController(identify(c.sanicap, c.oacs, c.fna, c.fill), abilities));
        EXPECT_EQ(abilities.SanitizeCrypto, c.crypto) << int(c.sanicap);
        EXPECT_EQ(abilities.SanitizeBlock, c.block) << int(c.sanicap);
        EXPECT_EQ(abilities.SanitizeOverwrite, c.overwrite) << int(c.sanicap);
        EXPECT_EQ(abilities.FormatNvm, c.format) << int(c.oacs);
        EXPECT_EQ(abilities.FormatCryptoErase, c.formatCrypto) << int(c.fna);
        EXPECT_EQ(abilities.Supports(SanitizeAction::Block), c.block);
    }
    NvmeEraseAbilities abilities;
    abilities.SanitizeBlock = true;
    const std::vector<std::uint8_t> cut(kNvmeIdentifySize - 1, 0xFF);
    EXPECT_FALSE(ParseNvmeIdentifyController(cut, abilities));
    EXPECT_FALSE(abilities.SanitizeBlock);
}

TEST(DriveCommands, SanitizeStatusLog) {
    std::vector<std::uint8_t> page(kNvmeSanitizeLogSize, 0);
    page[0] = 0x00;
    page[1] = 0x80;          // half way
    page[2] = 0x02 | 3 << 3; // in progress, three overwrite passes done
    page[3] = 0x01;          // global data erased
    NvmeSanitizeStatus status;
    ASSERT_TRUE(ParseNvmeSanitizeStatus(page, status));
    EXPECT_EQ(status.Status, NvmeSanitizeStatus::InProgress);
    EXPECT_EQ(status.Progress, 0x8000);
    EXPECT_EQ(status.OverwritePasses, 3);
    EXPECT_TRUE(status.GlobalDataErased);
    EXPECT_FALSE(status.Succeeded());
    for (const std::uint8_t done : {1, 4}) {
        page[2] = done;
        ASSERT_TRUE(ParseNvmeSanitizeStatus(page, status));
        EXPECT_TRUE(status.Succeeded()) << int(done);
    }
    EXPECT_FALSE(ParseNvmeSanitizeStatus(std::span(page).first(7), status));
    EXPECT_FALSE(status.Succeeded());
}

} // namespace
} // namespace purgix
