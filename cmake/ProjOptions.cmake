# proj_options: the one interface target that carries the language standard,
# warnings, sanitizers and Qt defines. Every target links it PRIVATE.
add_library(proj_options INTERFACE)
target_compile_features(proj_options INTERFACE cxx_std_20 c_std_11)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(proj_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports -Wnull-dereference inside libstdc++'s streambuf whenever it
# optimises (the sanitizer presets build with -O1), so only clang checks it.
target_compile_options(proj_options INTERFACE
  $<$<NOT:$<CXX_COMPILER_ID:GNU>>:-Wnull-dereference>)
# C sources (the umockdev glue) do not know the C++-only flags.
target_compile_options(proj_options INTERFACE
  $<$<COMPILE_LANGUAGE:C>:-Wno-old-style-cast -Wno-non-virtual-dtor -Wno-overloaded-virtual>)
# GCC 12 at -O2/-O3 reports false -Wrestrict overlaps inside std::string
# copies (GCC bug 105329).
target_compile_options(proj_options INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
if(PROJ_WERROR)
  target_compile_options(proj_options INTERFACE -Werror)
endif()
target_compile_definitions(proj_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  $<$<CONFIG:Debug>:PROJ_DEBUG_BUILD=1>)

if(PROJ_SANITIZE)
  set(_proj_san -fsanitize=${PROJ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(proj_options INTERFACE ${_proj_san})
  target_link_options(proj_options INTERFACE -fsanitize=${PROJ_SANITIZE})
endif()

if(PROJ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PROJ_FUZZ needs clang (use the fuzz preset)")
  endif()
  target_compile_options(proj_options INTERFACE -fsanitize=fuzzer-no-link)
  target_compile_definitions(proj_options INTERFACE PROJ_FUZZING=1)
endif()
