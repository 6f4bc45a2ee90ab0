// The read side of an OCPP client's link to the central system: one read per
// pass into the frame reader, and the count of failed reads that says the
// link is lost. Shared by the OCPP 1.6 and 2.0.1 receive threads.
#pragma once

#include "WebSocketLinkReader.h"

#include <atomic>
#include <functional>
#include <memory>

class COcppLinkRead {
public:
    // What a receive thread does around the reads of its loop.
    struct Loop {
        // The send thread's CALLs went unanswered.
        std::function<bool()> timedOut;
        // Rebuilds the link: it is not established, its close was asked for,
        // or the CALLs timed out.
        std::function<void(bool notEstablished, bool closeRequested, bool timedOut)> reconnect;
        // The reads failed too often: the link is lost.
        std::function<void()> lost;
        // Waits ms, ending early when the thread is asked to stop.
        std::function<void(int ms)> pause;
    };

    COcppLinkRead(int pile, const ws::ClientOptions &options);

    // A message above the link's limit goes here by its first bytes (the
    // receive thread answers a CALL among them).
    void onTooLarge(ws::WebSocketLinkReader::TooLargeHandler handler) { m_link.setTooLargeHandler(std::move(handler)); }
    // After each connect: the frame reader starts afresh, the counts at zero.
    void reset();
    // While the link is not up a pass counts no failure.
    void clearFailures() { m_failCount = 0; }
    // One read: each complete text message goes to onMessage, in order. A
    // failed read, or seven empty ones, count one failure; a read of two or
    // more bytes clears the counts. Returns what the socket read returned.
    int readOnce(const ws::WebSocketLinkReader::MessageHandler &onMessage);
    // True once more than 100 failures are counted (the counts start again):
    // the link is to be rebuilt.
    bool lost();
    // The loop of a receive thread until stop is set: rebuilds the link when
    // needed, waits while it is not up, and reads while it is (each message
    // to onMessage). A read that brought nothing keeps the pass's pause before
    // the next, so failures count at their pace and a closed socket is not
    // spun on.
    void run(const std::atomic<bool> &stop, const Loop &loop, const ws::WebSocketLinkReader::MessageHandler &onMessage);

private:
    int m_pile;
    ws::WebSocketLinkReader m_link;
    std::unique_ptr<char[]> m_readBuf;
    int m_failCount = 0;
    int m_emptyCount = 0;
};
