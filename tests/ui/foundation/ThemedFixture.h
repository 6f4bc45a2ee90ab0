// The station's default theme loaded into the store for a widget test.
#pragma once

#include "StoreFixture.h"
#include "ThemeTree.h"

class ThemedTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
    }
};
