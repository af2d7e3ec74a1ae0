#pragma once

#include <string>

#include "engine/Application.h"

namespace cs::test {

// Points the persistent data folder at `path` while it lives, and back
// afterwards: local file:/// reads reach only that folder and the package.
class DataFolder {
public:
    explicit DataFolder(std::string path) : _previous(Application::PersistentDataPath()) {
        Application::SetPersistentDataPath(std::move(path));
    }
    ~DataFolder() { Application::SetPersistentDataPath(_previous); }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

private:
    std::string _previous;
};

}  // namespace cs::test
