# The DOS stub's toolchain: the build machine's own g++ and as, emitting
# real-mode code (-m16; Debian's g++-multilib gives the 32-bit headers), and
# GNU ld with the DOS program's linker script, which writes the MZ file.
#   cmake -S cmake/dos -B build/dos -DCMAKE_TOOLCHAIN_FILE=cmake/i386-dos.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(CMAKE_ASM_COMPILER NAMES gcc REQUIRED)
find_program(CMAKE_LINKER NAMES ld REQUIRED)
# Nothing links against a C library: the compiler checks build libraries only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_ASM_FLAGS_INIT "-m16")
