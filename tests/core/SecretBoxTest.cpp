// Secrets at rest: round trip, the station key file, legacy clear values and
// every way a protected value can fail to open.
#include "secret/SecretBox.h"

#include "TempWorkTree.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TempWorkTree;

TEST(SecretBox, RoundTripMakesPrivateKeyFileOnce)
{
    TempWorkTree tree;
    const QString clear = QStringLiteral("pässwörd:with,odd=chars");
    QString a, b;
    ASSERT_TRUE(SecretBox::protect(clear, &a));
    ASSERT_TRUE(SecretBox::protect(clear, &b));
    EXPECT_TRUE(a.startsWith(QLatin1String("enc:v1:")));
    EXPECT_FALSE(a.contains(clear));
    EXPECT_NE(a, b) << "fresh nonce per value";

    struct stat st {};
    ASSERT_EQ(::stat("../setting/.station.key", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const QByteArray key = tree.readFile("../setting/.station.key");

    QString back;
    ASSERT_TRUE(SecretBox::reveal(a, &back));
    EXPECT_EQ(back, clear);
    ASSERT_TRUE(SecretBox::reveal(b, &back));
    EXPECT_EQ(back, clear);
    EXPECT_EQ(tree.readFile("../setting/.station.key"), key) << "key made once";
}

TEST(SecretBox, LegacyClearAndEmptyValuesPassThrough)
{
    TempWorkTree tree;
    QString out = QStringLiteral("x");
    ASSERT_TRUE(SecretBox::reveal(QStringLiteral("old-clear-password"), &out));
    EXPECT_EQ(out, QStringLiteral("old-clear-password"));
    ASSERT_TRUE(SecretBox::protect(QString(), &out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(QFile::exists(tree.path("../setting/.station.key"))) << "no key made for nothing";
}

TEST(SecretBox, ValuesThatCannotBeOpened)
{
    TempWorkTree tree;
    QString sealed;
    ASSERT_TRUE(SecretBox::protect(QStringLiteral("secret"), &sealed));
    QByteArray raw = QByteArray::fromBase64(sealed.mid(7).toLatin1());
    raw[14] = char(raw[14] ^ 0x01); // one bit of the cipher text
    const QString flipped = QStringLiteral("enc:v1:") + QString::fromLatin1(raw.toBase64());

    struct Case {
        const char *what;
        QString stored;
    } cases[] = {
        {"tampered", flipped},
        {"not base64", QStringLiteral("enc:v1:***")},
        {"too short", QStringLiteral("enc:v1:AAAA")},
        {"marker only", QStringLiteral("enc:v1:")},
    };
    for (const Case &c : cases) {
        QString out = QStringLiteral("untouched");
        EXPECT_FALSE(SecretBox::reveal(c.stored, &out)) << c.what;
        EXPECT_EQ(out, QStringLiteral("untouched")) << c.what;
    }

    // Another station's key cannot open it, and a lost key is not silently
    // replaced by a fresh one on read.
    QFile::remove(tree.path("../setting/.station.key"));
    QString out;
    EXPECT_FALSE(SecretBox::reveal(sealed, &out));
    EXPECT_FALSE(QFile::exists(tree.path("../setting/.station.key")));
    QString other;
    ASSERT_TRUE(SecretBox::protect(QStringLiteral("y"), &other));
    EXPECT_FALSE(SecretBox::reveal(sealed, &out));
}

TEST(SecretBox, UnusableKeyFileRefusesAndIsKept)
{
    TempWorkTree tree;
    // A damaged key (wrong length) is never replaced: the operator's stored
    // secrets would be lost for good.
    ASSERT_TRUE(tree.writeFile("../setting/.station.key", "short"));
    QString out = QStringLiteral("untouched");
    EXPECT_FALSE(SecretBox::protect(QStringLiteral("s"), &out));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_EQ(tree.readFile("../setting/.station.key"), QByteArray("short"));

    // A folder where the key file belongs.
    QFile::remove(tree.path("../setting/.station.key"));
    ASSERT_TRUE(QDir().mkpath(tree.path("../setting/.station.key")));
    EXPECT_FALSE(SecretBox::protect(QStringLiteral("s"), &out));
}
