// The EEPROM image tool's identity area, against the module gateway's own
// reading of it.
#include "eeprom_image.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IO_module/identity.h"
#include "device/chassis.h"
#include "device/eeprom.h"
#include "msg/systype.h"

namespace {

using namespace sim::identity;

TEST(EepromImageTest, IdentityLayoutIsTheGatewaysOne) {
    EXPECT_EQ(kSystemType, kIdentitySystemType);
    EXPECT_EQ(kPsuType, kIdentityPsuType);
    EXPECT_EQ(kModelName, kIdentityModelName);
    EXPECT_EQ(kSerialNumber, kIdentitySerial);
    EXPECT_EQ(kThresholds, kIdentityThresholds);
    EXPECT_EQ(kRemoteComm, kIdentityRemoteComm);
    EXPECT_EQ(kWindow, kIdentityWindow);
    EXPECT_EQ(kRead, kIdentityRead);
    EXPECT_LT(kWindow, uint32_t(kSysDbBase));
}

// A text field as the gateway takes it: up to the first ':' or the field's end.
std::string text(const std::vector<uint8_t>& image, uint32_t offset, uint32_t length) {
    std::string s(reinterpret_cast<const char*>(image.data()) + offset, length);
    return s.substr(0, s.find(':'));
}

TEST(EepromImageTest, IdentityAreaOfEachSystemType) {
    const struct {
        const char* type;
        uint8_t code;
    } cases[] = {{"VORN", 16}, {"Morvessa", 7}, {"Ondessa", 26}, {"SOLO", 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> image(kEepromSize, 0xAA);
        sim::buildEepromImage(c.type, image.data());
        EXPECT_EQ(image[kSystemType], c.code);
        EXPECT_EQ(image[kSystemType + 1], ':');
        EXPECT_EQ(image[kRemoteComm], 2);
        EXPECT_TRUE(image[kPsuType] >= '0' && image[kPsuType] <= '9');
        // Every text is ended by ':' inside its field.
        for (auto [at, len] :
             {std::pair{kModelName, kModelNameLen}, std::pair{kSerialNumber, kSerialNumberLen},
              std::pair{kThresholds, kThresholdsLen}})
            EXPECT_NE(std::memchr(image.data() + at, ':', len), nullptr) << at;
        EXPECT_EQ(text(image, kModelName, kModelNameLen), std::string("ZV-") + c.type);
        EXPECT_FALSE(text(image, kSerialNumber, kSerialNumberLen).empty());
        // Five thresholds, in order MajorLoLo < MinorLo < MinorHi < MajorHiHi,
        // and a guard band narrower than the gaps between them.
        float t[5] = {};
        ASSERT_EQ(std::sscanf(text(image, kThresholds, kThresholdsLen).c_str(), "%f %f %f %f %f",
                              &t[0], &t[1], &t[2], &t[3], &t[4]),
                  5);
        EXPECT_LT(t[0], t[1]);
        EXPECT_LT(t[1], t[2]);
        EXPECT_LT(t[2], t[3]);
        EXPECT_GT(t[4], 0);
        EXPECT_LT(2 * t[4], std::min(t[1] - t[0], t[3] - t[2]));
    }
}

// The tool takes every type of conf_SysType's table and no other name; the
// codes are the card model table's.
TEST(EepromImageTest, TypesAreTheLibrariesOnes) {
    size_t n = 0;
    for (; sysTypeNameAt(n); n++) {
        std::string name = sysTypeNameAt(n);
        SCOPED_TRACE(name);
        std::string lower = name;
        for (char& ch : lower) ch = char(std::tolower(uint8_t(ch)));
        EXPECT_EQ(sim::systemTypeName(lower), name);
        EXPECT_EQ(sim::systemTypeCode(name), chassis_system_type_code(name.c_str()));
        EXPECT_NE(sim::systemTypeCode(name), 0);
    }
    EXPECT_EQ(n, 4u);
    for (const char* bad : {"", "blank", "Morvessa2"}) {
        EXPECT_EQ(sim::systemTypeName(bad), "") << bad;
        EXPECT_EQ(sim::systemTypeCode(bad), 0) << bad;
    }
}

TEST(EepromImageTest, BlankImageIsAllOnes) {
    std::vector<uint8_t> image(kEepromSize, 0);
    sim::buildBlankImage(image.data());
    for (uint8_t b : image) ASSERT_EQ(b, 0xFF);
}

}  // namespace
