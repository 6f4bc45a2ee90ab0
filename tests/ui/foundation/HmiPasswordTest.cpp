// Stored form of the settings passwords: what verifies and what never does.
#include "HmiPassword.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(HmiPassword, StoredFormVerifiesOnlyItsPassword)
{
    const QString stored = HmiPassword::makeStored(QStringLiteral("Site-Pass-42"));
    ASSERT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$100000$"))) << qPrintable(stored);
    EXPECT_TRUE(HmiPassword::isStoredForm(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("Site-Pass-42")));
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("Site-Pass-42"), stored));

    // A fresh salt every time: the same password never gives the same text.
    const QString again = HmiPassword::makeStored(QStringLiteral("Site-Pass-42"));
    EXPECT_NE(again, stored);
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("Site-Pass-42"), again));

    const char *others[] = {"Site-Pass-43", "site-Pass-42", "Site-Pass-4", "Site-Pass-42 ", ""};
    for (const char *entry : others)
        EXPECT_FALSE(HmiPassword::verify(QString::fromUtf8(entry), stored)) << entry;
}

TEST(HmiPassword, IterationCountIsReadBackAndBounded)
{
    const QString light = HmiPassword::makeStored(QStringLiteral("pw"), 2000);
    ASSERT_TRUE(light.startsWith(QStringLiteral("pbkdf2-sha256$2000$")));
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("pw"), light));

    EXPECT_TRUE(HmiPassword::makeStored(QStringLiteral("pw"), HmiPassword::kMaxIterations + 1).isEmpty());
    EXPECT_TRUE(HmiPassword::makeStored(QStringLiteral("pw"), 999).isEmpty());
    EXPECT_TRUE(HmiPassword::makeStored(QString()).isEmpty());

    // A count raised by hand beyond the bound is refused without hashing
    // (it would stall the screen), as is any damaged stored form; none of
    // them counts as a clear value either.
    const QStringList parts = light.split(QLatin1Char('$'));
    const QString &salt = parts.at(2);
    const QString &digest = parts.at(3);
    const QString damaged[] = {
        QStringLiteral("pbkdf2-sha256$2000000000$%1$%2").arg(salt, digest),
        QStringLiteral("pbkdf2-sha256$-5$%1$%2").arg(salt, digest),
        QStringLiteral("pbkdf2-sha256$2000$%1$%2").arg(salt, digest.left(20)),
        QStringLiteral("pbkdf2-sha256$2000$%1$%2").arg(QStringLiteral("#%&"), digest),
        QStringLiteral("pbkdf2-sha256$2000$%1").arg(salt),
        QStringLiteral("pbkdf2-sha256$"),
    };
    for (const QString &stored : damaged) {
        EXPECT_FALSE(HmiPassword::isStoredForm(stored)) << qPrintable(stored);
        EXPECT_FALSE(HmiPassword::verify(QStringLiteral("pw"), stored)) << qPrintable(stored);
        EXPECT_FALSE(HmiPassword::verify(stored, stored)) << qPrintable(stored);
    }
}

TEST(HmiPassword, ClearLegacyValueVerifiesOnlyAnIdenticalEntry)
{
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("888888"), QStringLiteral("888888")));
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("密码,1"), QStringLiteral("密码,1")));
    EXPECT_FALSE(HmiPassword::isStoredForm(QStringLiteral("888888")));
    const char *entries[] = {"888887", "8888888", "88888", " 888888", ""};
    for (const char *entry : entries)
        EXPECT_FALSE(HmiPassword::verify(QString::fromUtf8(entry), QStringLiteral("888888"))) << entry;
    // Nothing verifies against a missing or empty stored value.
    EXPECT_FALSE(HmiPassword::verify(QStringLiteral("x"), QString()));
    EXPECT_FALSE(HmiPassword::verify(QString(), QString()));
}
