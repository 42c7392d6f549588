# dos-toolchain.cmake: the show's programs as real-mode DOS executables,
# built with Debian's g++ (-m16, from g++-multilib's headers) and no C library.
#   cmake -S . -B build/dos-tree -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(KORVALIN_DOS ON)

# -march=i386: no SSE, which neither old PCs nor the emulator have.
# -mstringop-strategy=libcall: block moves call memcpy and memset, whose
# string instructions use 32-bit addresses (the inline forms would wrap at 64 KB).
set(dos_flags "-m16 -march=i386 -ffreestanding -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables \
-mstringop-strategy=libcall -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "")
