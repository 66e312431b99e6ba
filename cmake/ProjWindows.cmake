# The Windows build: TCX_x64.dll, its import library TCX_x64.lib and the
# test programs that tests/converter runs under Wine, all in the build
# folder itself (build/windows/).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Windows keeps the stack 16-byte aligned only, while GCC may spill AVX and
# AVX-512 registers to it with aligned moves that need 32 or 64 bytes (GCC
# bug 54412) and fault there; the assembler makes every such move an
# unaligned one. (The kernels compile without any today; this keeps a later
# change from crashing on Windows alone.)
target_compile_options(proj_options INTERFACE -Wa,-muse-unaligned-vector-move)
# The compiler's runtime (libgcc, libstdc++, winpthread) is linked in.
target_link_options(proj_options INTERFACE -static)

add_subdirectory(platform)
add_subdirectory(converter)
add_subdirectory(tests/converter/windows)
