#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cs {

// The cardsalon executable: reads the command line, sets up the folders and
// field overrides, loads the first scene and runs the frame loop until quit.
class ClientApp {
public:
    int Run(int argc, char** argv);

private:
    struct Options {
        std::string scene;
        std::string dataDir;
        std::string packageDir;
        std::string settingsFile;
        std::vector<std::string> overrides;
        int64_t frames = -1;  // -1: run until quit, in real time
        int fps = 0;          // 0: the engine's target frame rate
    };

    // Returns the process exit code for a command line that ends the run (help, errors), else -1.
    int Parse(int argc, char** argv, Options& options);
    std::string FirstPackageScene(const std::string& packageDir) const;
    void RunFrames(const Options& options);
};

}  // namespace cs
