// Bounded random input for the time-text reader: it must never crash or read
// past the text, whatever it is given.
#include "runtime/My_Timestamp.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

TEST(TimeTextFuzz, RandomTextsNeverCrash)
{
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789-:T.+Z ";
    My_Timestamp ts;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const int len = int(rng() % 40);
        for (int k = 0; k < len; ++k)
            s += (rng() % 4 == 0) ? char(rng() % 256) : alphabet[rng() % alphabet.size()];
        (void)ts.Get_MY_timestamp(int(rng() % 2000) - 1000, s.c_str());
    }
    SUCCEED();
}
