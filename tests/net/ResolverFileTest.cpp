/*
 * Checks that writeResolverLine keeps a single marked nameserver line after the file's other
 * lines: a later call replaces the earlier value and the foreign lines stay.
 */
#include "ResolverFile.h"

#include "TempWorkTree.h"

#include <gtest/gtest.h>

TEST(ResolverFile, KeepsOneValidStationLine)
{
    testsupport::TempWorkTree tree;
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../board/etc/resolv.conf"), "search lan\nnameserver 192.0.2.53\n"));
    EXPECT_TRUE(writeResolverLine(QStringLiteral("8.8.8.8")));
    EXPECT_TRUE(writeResolverLine(QStringLiteral("8.8.8.8"))); // a restart
    EXPECT_TRUE(writeResolverLine(QStringLiteral("1.1.1.1"))); // changed setting
    EXPECT_FALSE(writeResolverLine(QString()));
    // The line break would bring in a second nameserver entry; the content check below shows that
    // refused values leave the file alone.
    EXPECT_FALSE(writeResolverLine(QStringLiteral("8.8.8.8\nnameserver 6.6.6.6")));
    EXPECT_FALSE(writeResolverLine(QStringLiteral("not-an-address")));
    EXPECT_EQ(tree.readFile(QStringLiteral("../board/etc/resolv.conf")),
              QByteArray("search lan\nnameserver 192.0.2.53\n# tcu: station DNS server\nnameserver 1.1.1.1\n"));
}
