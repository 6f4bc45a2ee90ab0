// The one rule for a user id on a screen and in the owner's export file.
#include "IdMask.h"

#include <gtest/gtest.h>

TEST(IdMask, OneRuleForTheScreensAndTheOwnersFile)
{
    using idmask::Reader;
    constexpr uint8_t kCard = 1, kRemote = 2, kVehicle = 3, kPassword = 4;
    const struct {
        uint8_t startType;
        const char *id;
        const char *screen;
        const char *file;
    } cases[] = {
        // A start password: none of its characters, nor its length.
        {kPassword, "1234", "****", "****"},
        {kPassword, "83416257", "****", "****"},
        {kPassword, "7", "****", "****"},
        // A card or token: its last four on a screen, whole for the owner.
        {kCard, "CARD1", "****ARD1", "CARD1"},
        {kCard, "E004A1B2C3D4E5F6", "****E5F6", "E004A1B2C3D4E5F6"},
        {kRemote, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "****6789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
        // Never a whole id on a screen.
        {kCard, "1234", "****", "1234"},
        {kRemote, "ab", "****", "ab"},
        {kVehicle, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.startType) << " " << c.id);
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(idmask::userId(id, c.startType), QLatin1String(c.screen));
        EXPECT_EQ(idmask::userId(id, c.startType, Reader::OwnerFile), QLatin1String(c.file));
    }
    EXPECT_EQ(idmask::token(QStringLiteral("E2004712345678AB")), QStringLiteral("****78AB"));
}
