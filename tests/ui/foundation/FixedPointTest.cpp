// Decimal texts typed on a keypad, cut at the point before a screen checks
// their digits.
#include "FixedPoint.h"

#include <gtest/gtest.h>

TEST(FixedPoint, SplitCutsAtTheFirstPointOnly)
{
    const struct {
        const char *text;
        const char *whole;
        const char *fraction;
        bool hasPoint;
    } cases[] = {
        {"12.5", "12", "5", true},
        {"7", "7", "", false},
        {".5", "", "5", true},
        {"7.", "7", "", true},
        {"", "", "", false},
        // A second point stays in the fraction for the caller's digit check.
        {"1.2.3", "1", "2.3", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const fixedpoint::DecimalParts parts = fixedpoint::split(QString::fromLatin1(c.text));
        EXPECT_EQ(parts.whole, QLatin1String(c.whole));
        EXPECT_EQ(parts.fraction, QLatin1String(c.fraction));
        EXPECT_EQ(parts.hasPoint, c.hasPoint);
    }
}
