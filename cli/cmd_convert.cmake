# tessera-cli convert: reads images through QtGui (no widgets) and converts
# them with libTCX_x64.so, loaded at run time from the program folder.
find_package(Qt6 REQUIRED COMPONENTS Gui)
# proj_image_file: the checks and the 8-bit read of image files, which the
# colour window's samples share.
add_library(proj_image_file STATIC ${CMAKE_CURRENT_LIST_DIR}/image_file.cpp)
target_include_directories(proj_image_file PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(proj_image_file PRIVATE proj_options PUBLIC Qt6::Gui)
target_link_libraries(tessera-cli PRIVATE Qt6::Gui proj_image_file proj_converter_client
                                          ${CMAKE_DL_LIBS})
if(TARGET TCX_x64)
  add_dependencies(tessera-cli TCX_x64)
endif()
target_include_directories(tessera-cli PRIVATE ${PROJECT_SOURCE_DIR})
