# The station board: ARM64 Linux. Debian's cross compiler
# (g++-aarch64-linux-gnu) against Debian's arm64 packages installed beside
# the build machine's (multiarch, scripts/setup): headers under
# /usr/include/aarch64-linux-gnu, libraries under /usr/lib/aarch64-linux-gnu.
# Qt's moc and rcc are the build machine's (qtbase5-dev-tools).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DTCU_HOST_TOOLS_DIR=<build for the build machine>/tools ...
# (scripts/build-board does this.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TCU_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TCU_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TCU_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TCU_TARGET_TRIPLET})

# Libraries and packages come from lib/aarch64-linux-gnu of the usual
# prefixes (CMAKE_LIBRARY_ARCHITECTURE); programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TCU_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
