# queue add asks the USB printers present for their identification.
target_link_libraries(tessera-cli PRIVATE proj_usb_probe proj_platform_system)
