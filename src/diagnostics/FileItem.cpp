/*
 * Links an entry of a file list to the logger that can show the file: Init stores the name and the
 * logger, and a click on the object's button passes that name to ShowErrorFileLog. Init has to run
 * before a click can have an effect.
 */
#include "diagnostics/FileItem.h"

#include "diagnostics/Logger.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"

namespace cs {

void FileItem::Awake() {
    if (auto* button = GetSceneObject().GetComponent<Button>())
        button->OnClick().AddListener([self = Handle<FileItem>(this)] {
            if (FileItem* item = self.Get()) item->OnClick();
        });
}

void FileItem::Init(const std::string& fileName, Logger* loggerMgr) {
    _fileName = fileName;
    // Kept as a Handle that is read again at each click, so an entry that outlives its logger
    // ignores the click.
    _loggerMgr = Handle<Logger>(loggerMgr);
    if (Text* txt = _txt.Get()) txt->SetText(fileName);
}

void FileItem::OnClick() {
    if (Logger* logger = _loggerMgr.Get()) logger->ShowErrorFileLog(_fileName);
}

CS_REFLECT(FileItem, "FileItem", "One entry of the console's file list: a \"*.log\" file whose click shows it in the console") {
    t.Base<Component>();
    t.Field("_txt", &FileItem::_txt).Doc("The label that shows the file name");
    t.Property("_fileName", [](const FileItem& f) { return f._fileName; }).Doc("The file's name");
    t.Property("GetFileName", [](const FileItem& f) { return f._fileName; }).Doc("The file's name");
    // Scripts pass the logger as a Handle; it is unwrapped here because the member takes a raw
    // pointer.
    t.Method("Init",
             [](FileItem& f, std::string name, Handle<Logger> logger) { f.Init(name, logger.Get()); }).Doc("Shows a file name; a click shows that file in the given logger's console", {"name", "logger"});
    t.Method("OnClick", &FileItem::OnClick).Doc("Shows the file in the console");
}

}  // namespace cs
