#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/ui/Text.h"

namespace cs {

class Logger;

// One entry of the console's file list: shows a "*.log" file's name; a click on the button of
// its object shows the file in the console.
class FileItem final : public Component {
    CS_OBJECT(FileItem)

    void Init(const std::string& fileName, Logger* loggerMgr);
    void OnClick();
    const std::string& GetFileName() const { return _fileName; }

    Handle<Text> _txt;
    std::string _fileName;
    Handle<Logger> _loggerMgr;

    void Awake() override;
};

}  // namespace cs
