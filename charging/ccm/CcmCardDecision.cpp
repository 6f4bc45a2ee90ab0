/*
 * Runs card decisions one at a time, in posting order, on a background thread so that the poster
 * does not wait for them. A post queues a job and starts the worker if needed; the worker calls
 * whichever decision is installed when it takes the job. One mutex guards the queue, the decision,
 * the counter and the stop flag.
 */
#include "ccm/CcmCardDecision.h"

#include <QDebug>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ccm {

namespace {

struct Job {
    int pile;
    int gun;
    int mode;
};

// The worker starts with the first post and is joined at process exit.
class DecisionRunner {
public:
    // Queued jobs are abandoned at exit, but a decision already running is waited for, so it must
    // return for the process to end.
    ~DecisionRunner()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }

    CardDecision install(CardDecision d)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        CardDecision old = std::move(m_decision);
        m_decision = std::move(d);
        return old;
    }

    void post(const Job &job)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stop)
                return;
            m_jobs.push_back(job);
            ++m_pending;
            // Tested under the lock, so two simultaneous first posts cannot start two workers.
            if (!m_worker.joinable())
                m_worker = std::thread([this] { loop(); });
        }
        m_cv.notify_all();
    }

    int pending()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pending;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_cv.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            const Job job = m_jobs.front();
            m_jobs.pop_front();
            CardDecision decision = m_decision;
            // Released during the call so posts and installs can go on; the local copy stays valid
            // if the decision is replaced meanwhile.
            lock.unlock();
            if (decision)
                decision(job.pile, job.gun, job.mode);
            else
                qInfo().noquote() << QStringLiteral("no card decision installed; swipe at gun %1 dropped").arg(job.gun);
            lock.lock();
            // Lowered only after the run, so pending() also counts the job in progress.
            --m_pending;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    CardDecision m_decision;
    int m_pending = 0;
    bool m_stop = false;
    std::thread m_worker;
};

DecisionRunner &runner()
{
    static DecisionRunner r;
    return r;
}

} // namespace

CardDecision setCardDecision(CardDecision decision) { return runner().install(std::move(decision)); }

void postCardDecision(int pile, int gun, int mode) { runner().post(Job{pile, gun, mode}); }

int pendingCardDecisions() { return runner().pending(); }

} // namespace ccm
