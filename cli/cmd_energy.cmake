# tessera-cli energy prints JSON with nlohmann-json.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(tessera-cli PRIVATE nlohmann_json::nlohmann_json)
