// Prints the stored form of a settings password, for provisioning a
// station's factory password ([HMI] factory_password of
// install_defaults.ini) or a parameter file by hand. The password is read
// from the first line of standard input, so it appears in no process list.
//
//   printf '%s\n' 'the password' | tcu-hmi-password
#include "HmiPassword.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromStdString(line);
    if (password.isEmpty()) {
        std::fprintf(stderr, "tcu-hmi-password: no password on standard input\n");
        return 2;
    }
    const QString stored = HmiPassword::makeStored(password);
    if (stored.isEmpty()) {
        std::fprintf(stderr, "tcu-hmi-password: the random source failed\n");
        return 1;
    }
    std::printf("%s\n", stored.toLatin1().constData());
    return 0;
}
