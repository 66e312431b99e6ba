# tessera-cli counters --reset checks the counter access code (libsodium hashes).
target_link_libraries(tessera-cli PRIVATE proj_access)
