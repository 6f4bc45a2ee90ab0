// Installs the station's database files in ../db/ of the working directory:
// creates the tables the files are shipped with when they are missing. Run
// from the station's bin folder; existing tables and rows are left alone.
// The store's per-table notes ("... is not act") are not shown: one summary
// line says what was done.
#include "CDb.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard output goes to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int m_saved = -1;
};

QStringList databaseFiles(const QDir &dir) { return dir.entryList({QStringLiteral("*.db")}, QDir::Files); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!QDir().mkpath(QStringLiteral("../db"))) {
        std::fprintf(stderr, "tcu-install-db: cannot make ../db\n");
        return 1;
    }
    const QDir dir(QStringLiteral("../db"));
    const int before = databaseFiles(dir).size();
    // Damaged files are set aside first, and said so, before the quiet part.
    CDb::setAsideDamagedFiles();
    bool ok = false;
    {
        QuietStdout quiet;
        ok = CDb::installDatabaseFiles();
    }
    if (!ok) {
        std::fprintf(stderr, "tcu-install-db: some database tables could not be created\n");
        return 1;
    }
    const int after = databaseFiles(dir).size();
    const int created = after > before ? after - before : 0;
    std::printf("tcu-install-db: %d database file(s) created, %d already there, in %s\n", created, after - created,
                dir.absolutePath().toUtf8().constData());
    return 0;
}
