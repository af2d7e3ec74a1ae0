// cardsalon-protolua: writes the sample lobby's Lua message classes from the
// game protocol compiled into it (docs/game-protocol.proto).
//
//   cardsalon-protolua OUT.lua
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "game-protocol.pb.h"
#include "protocol/ProtoLua.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: cardsalon-protolua OUT.lua\n";
        return 2;
    }
    try {
        const std::string lua = cs::protocol::ProtoLua::Generate(*cardsalon::game::LoginRequest::descriptor()->file());
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << lua;
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "cardsalon-protolua: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
