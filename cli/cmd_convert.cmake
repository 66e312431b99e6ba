# tessera-cli convert: reads images through QtGui (no widgets) and converts
# them with the converter's own code (proj_converter, the code inside
# libTCX_x64.so), so that a --conditions file can stand in for the one in
# the program folder.
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(tessera-cli PRIVATE Qt6::Gui proj_converter)
