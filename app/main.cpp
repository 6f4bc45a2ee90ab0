#include "records/Constants.h"
#include "runtime/CUtil.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    CUtil::setThreadSync(false);
    std::printf("!!!---TCU %s starting---!!!\n", TCU_VER);
    CUtil::setThreadSync(true);
    return app.exec();
}
