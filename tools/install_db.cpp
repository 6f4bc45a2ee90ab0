// Installs the station's database files in ../db/ of the working directory:
// creates the tables the files are shipped with when they are missing. Run
// from the station's bin folder; existing tables and rows are left alone.
#include "CDb.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!QDir().mkpath(QStringLiteral("../db"))) {
        std::fprintf(stderr, "tcu-install-db: cannot make ../db\n");
        return 1;
    }
    if (!CDb::installDatabaseFiles()) {
        std::fprintf(stderr, "tcu-install-db: some database tables could not be created\n");
        return 1;
    }
    std::printf("tcu-install-db: database files ready in %s\n",
                QDir(QStringLiteral("../db")).absolutePath().toUtf8().constData());
    return 0;
}
