# tessera-cli access-code: the hashed access codes (libsodium).
target_link_libraries(tessera-cli PRIVATE proj_access)
