# The toolchain of the web build: Debian's clang-16 for wasm32-wasi, with
# wasi-libc's and libc++'s headers only (without -nostdlibinc the host's
# glibc headers leak in).
set(CMAKE_SYSTEM_NAME Generic)  # CMake 3.25 knows no WASI platform
set(KORVALIN_WEB ON)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(KORVALIN_WASI_FLAGS "-nostdlibinc -isystem /usr/include/wasm32-wasi/c++/v1 -isystem /usr/include/wasm32-wasi -fno-exceptions")
set(CMAKE_C_FLAGS_INIT "${KORVALIN_WASI_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KORVALIN_WASI_FLAGS}")
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The link line carries no -O: with one, clang runs whatever wasm-opt it
# finds on its output. The build runs binaryen's wasm-opt itself, once.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> --target=wasm32-wasi <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
