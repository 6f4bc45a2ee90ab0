// Sends this process's standard output and error to a file for the life of
// the object (what every thread prints meanwhile lands there).
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

namespace testsupport {

class CaptureOutput {
public:
    explicit CaptureOutput(const QString &file)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::fopen(QFile::encodeName(file).constData(), "w");
        if (!m_file)
            return;
        m_out = ::dup(1);
        m_err = ::dup(2);
        ::dup2(fileno(m_file), 1);
        ::dup2(fileno(m_file), 2);
    }
    ~CaptureOutput() { restore(); }
    CaptureOutput(const CaptureOutput &) = delete;
    CaptureOutput &operator=(const CaptureOutput &) = delete;

    // Ends the capture early (idempotent).
    void restore()
    {
        if (!m_file)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    std::FILE *m_file = nullptr;
    int m_out = -1;
    int m_err = -1;
};

} // namespace testsupport
