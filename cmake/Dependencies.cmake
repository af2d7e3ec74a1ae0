# Every library comes from a Debian package (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf SDL2_mixer SDL2_image)
# cpp-httplib: the dev server's HTTP and the loopback servers of the tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# libprotobuf: the wire format under the script wire streams; protoc generates
# the dev server's game messages from docs/game-protocol.proto.
find_package(Protobuf REQUIRED)

add_library(cardsalon_deps INTERFACE)
target_link_libraries(cardsalon_deps INTERFACE
  Threads::Threads SQLite::SQLite3 OpenSSL::Crypto CURL::libcurl
  nlohmann_json::nlohmann_json fmt::fmt CLI11::CLI11
  PkgConfig::LUA PkgConfig::LIBZIP PkgConfig::SDL2 protobuf::libprotobuf)
# msgpack-cxx (libmsgpack-cxx-dev), header-only and without Boost: the binary
# form of SerializerObject.
find_path(MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
target_include_directories(cardsalon_deps SYSTEM INTERFACE ${MSGPACK_INCLUDE_DIR})
target_compile_definitions(cardsalon_deps INTERFACE MSGPACK_NO_BOOST)
