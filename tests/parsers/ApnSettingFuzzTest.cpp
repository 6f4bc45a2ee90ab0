// Bounded random APN setting texts: the split never fails, and a data-context
// command is built only in its one shape (six quotes, one line end, no other
// control character), so no text can add a second modem command.
#include "runtime/CUtil.h"

#include <gtest/gtest.h>
#include <random>

TEST(ApnSettingFuzz, CommandKeepsItsShapeWhateverTheText)
{
    std::mt19937 rng(2024);
    const QString alphabet = QStringLiteral("abcXYZ019.-_:@\"\r\n\t,; ") + QChar(0x01) + QChar(0x85) + QChar(0xE9);
    int built = 0;
    for (int i = 0; i < 20000; ++i) {
        QString s;
        const int len = int(rng() % 30);
        for (int k = 0; k < len; ++k)
            s.append(alphabet.at(int(rng() % alphabet.size())));
        QString out[5];
        CUtil::GetAPNDetailMessage(s, out);
        QString command;
        if (!CUtil::makeAPNSetCommand(s, command)) {
            EXPECT_TRUE(command.isEmpty());
            continue;
        }
        ++built;
        ASSERT_TRUE(command.startsWith(QLatin1String("AT+QICSGP=1,"))) << command.toStdString();
        ASSERT_TRUE(command.endsWith(QLatin1String("\r\n")));
        const QString body = command.chopped(2);
        EXPECT_EQ(body.count(QLatin1Char('"')), 6) << command.toStdString();
        for (const QChar c : body)
            ASSERT_FALSE(c.unicode() < 0x20 || c.category() == QChar::Other_Control) << command.toStdString();
        EXPECT_TRUE(command.contains(QLatin1Char('"') + out[0] + QLatin1Char('"')));
    }
    EXPECT_GT(built, 100); // the valid texts do get through
}
