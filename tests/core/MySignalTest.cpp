/*
 * Exercises a 64-bit word of flags shared between threads: SemPost sets a bit, SemClear clears it,
 * and SemPend polls until the bit has the wanted state or the seconds run out. The outcome arrives
 * in the reference argument, so the tests preset it to the opposite value.
 */
#include "runtime/My_Signal.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(MySignal, PendReturnsAtOnceOnMatch)
{
    My_Signal s;
    s.SemPost(5);
    QElapsedTimer t;
    t.start();
    bool ok = false;
    s.SemPend(5, ok, true, 3);
    EXPECT_TRUE(ok);
    // Less than one 100 ms poll sleep, so the match must be seen before sleeping.
    EXPECT_LT(t.elapsed(), 80);
}

TEST(MySignal, PendTimesOutAfterAboutTheAskedSeconds)
{
    My_Signal s;
    QElapsedTimer t;
    t.start();
    bool ok = true;
    s.SemPend(7, ok, true, 1);
    EXPECT_FALSE(ok);
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 4000);

    // Seconds 0: one poll, then the 100 ms sleep.
    t.restart();
    s.SemPend(7, ok, true, 0);
    EXPECT_FALSE(ok);
    EXPECT_GE(t.elapsed(), 90);
}

TEST(MySignal, PendForClearSucceedsWhenAnotherThreadClears)
{
    My_Signal s;
    s.SemPost(3);
    std::thread clearer([&] {
        // cleared from another thread while the pend waits, in real time
        QThread::msleep(250);
        s.SemClear(3);
    });
    bool ok = false;
    s.SemPend(3, ok, false, 5);
    clearer.join();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(s.GetRecvCpltFlg(3));
}

TEST(MySignal, ConcurrentPostsKeepEveryBit)
{
    for (int round = 0; round < 50; ++round) {
        My_Signal s;
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t) {
            threads.emplace_back([&s, t] {
                // Thread t posts t, t + 8 and so on up to t + 56, so no bit has two writers and
                // one lost update leaves a zero in the word.
                for (unsigned b = t; b < 64; b += 8)
                    s.SemPost(b);
            });
        }
        for (auto &th : threads)
            th.join();
        ASSERT_EQ(s.value(), ~uint64_t(0));
    }
}

TEST(MySignal, BitNumbersWrapModulo64)
{
    My_Signal s;
    // 66 % 64 is 2, so the value becomes 4.
    s.SemPost(66);
    EXPECT_TRUE(s.GetRecvCpltFlg(2));
    EXPECT_EQ(s.value(), uint64_t(4));
    s.SemClear(2 + 128);
    EXPECT_EQ(s.value(), 0u);
    s.SemPost(1);
    s.SemPost(63);
    s.SemALLClear();
    EXPECT_EQ(s.value(), 0u);

    uint64_t word = 0;
    My_Signal::Set_bit(word, 64);
    EXPECT_TRUE(My_Signal::Get_bit(word, 0));
    My_Signal::Clear_bit(word, 0);
    EXPECT_EQ(word, 0u);
}
