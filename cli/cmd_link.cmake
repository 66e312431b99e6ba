find_package(nlohmann_json REQUIRED)
target_link_libraries(tessera-cli PRIVATE nlohmann_json::nlohmann_json)
