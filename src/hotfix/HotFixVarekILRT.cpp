#include "hotfix/HotFixVarekILRT.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/BundleRequest.h"
#include "engine/DataFolderNames.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/l10n/LocalizationService.h"
#include "hotfix/FilePath.h"
#include "hotfix/FileType.h"
#include "hotfix/LeftoverFiles.h"
#include "hotfix/ManifestSignature.h"
#include "hotfix/StoredContent.h"
#include "hotfix/VarekFile.h"
#include "hotfix/VersionManifest.h"
#include "resources/CodeParser.h"
#include "resources/ConfMgr.h"
#include "resources/LobbyPrefabsLoader.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTSetup.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

SingletonSlot<HotFixVarekILRT> gIns;

constexpr const char* kVersionInfo = DataFolderNames::kVersionInfo.data();
constexpr const char* kVersionInfoSignature = DataFolderNames::kVersionInfoSignature.data();
constexpr const char* kLobbyCode = "HotFixProject";
constexpr const char* kFailedPrefix = "hotfix failed: ";
constexpr double kStepPause = 0.1;
// Steps the hot-update scene reports after the opening stage while it loads the start scene.
constexpr int kSceneSteps = 4;

bool IsKind(const FileMD5Obj& fo, FileType kind) {
    return fo.type == static_cast<int32_t>(kind);
}

// Sizes come from the manifest: a sum of them stops at the largest value
// instead of overflowing, and a negative one (set by a script) counts nothing.
int64_t AddSize(int64_t total, int64_t size) {
    if (size <= 0) return total;
    return size > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                              : total + size;
}

// Sub-game packages (kinds 10 to 50) are fetched on demand, never by the main run.
bool IsSubGameKind(int32_t type) {
    return type == 10 || type == 20 || type == 30 || type == 40 || type == 50;
}

void SendPopWin(const std::string& instruction, const Value& value) {
    GodGame::SendMessage(GameEvents::PopWin_Area, instruction, value, 0, "", 10);
}

Value ProgressData(int done, int total, float fraction) {
    return Value::MakeList({Value(done), Value(total), Value(fraction)});
}

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

std::string CacheUrl(const std::string& name) {
    return StoredContent::CacheUrl(name);
}

void RemoveCacheFile(const std::string& name) {
    StoredContent::Remove(name);
}

// Decimal, 1000000000 to 2000000000, from a generator seeded afresh for each draw.
std::string RandomQueryValue() {
    std::random_device seed;
    std::mt19937_64 generator(seed());
    return std::to_string(std::uniform_int_distribution<int64_t>(1000000000, 2000000000)(generator));
}

}  // namespace

HotFixVarekILRT* HotFixVarekILRT::Ins() {
    return gIns.Get();
}

bool HotFixVarekILRT::UseLocalDLL() {
    const ILRTSetup* host = ILRTSetup::Ins();
    return host && host->UseLocalDLL();
}

void HotFixVarekILRT::Awake() {
    gIns.Claim(this);
}

void HotFixVarekILRT::OnDestroy() {
    gIns.Release(this);
}

void HotFixVarekILRT::Start() {
    if (_clearCaching) Cache().Clear();
}

void HotFixVarekILRT::OnApplicationPause(bool paused) {
    if (paused && IsActiveAndEnabled()) Log::Info("GameInvokeHF: 切出去了哦 开始计时");
}

BundleCache HotFixVarekILRT::Cache() const {
    return BundleCache(Application::PersistentDataPath());
}

int64_t HotFixVarekILRT::CurrentRequestBytes() const {
    return _currentRequest ? _currentRequest->BytesInFile() : 0;
}

std::string HotFixVarekILRT::ResumingText(int64_t kept, int64_t size) {
    const auto megabytes = [](int64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e6); };
    return size > 0 ? "resuming at " + megabytes(kept) + "/" + megabytes(size) + " MB"
                    : "resuming at " + megabytes(kept) + " MB";
}

Value HotFixVarekILRT::ResumeData(int64_t kept, int64_t size) {
    auto list = std::make_shared<List>();
    list->push_back(Value(kept));
    list->push_back(Value(size));
    return Value(list);
}

float HotFixVarekILRT::CurrentRequestProgress() const {
    return _currentRequest ? _currentRequest->Progress() : 0.0f;
}

std::shared_ptr<FileMD5Obj> HotFixVarekILRT::FindVerInfo(std::string_view fileName) const {
    for (const auto& entry : _verInfoDic)
        if (entry->fileName == fileName) return entry;
    return nullptr;
}

void HotFixVarekILRT::Fail(const std::string& reason) {
    _failureReason = reason;
    _currentRequest.reset();
    Log::Error(kFailedPrefix + reason);
    SendPopWin(HotfixFailed, Value(reason));
}

// ---- Manifest ----

void HotFixVarekILRT::ChackHotfix(std::function<void()> callBackFunc) {
    Log::Info("当前文件存储路径: " + FilePath::Path());
    _callBackFunc = std::move(callBackFunc);
    _failureReason.clear();
    _manifestRetry = MakeRetryDelay();
    _fileRetry = MakeRetryDelay();
    _md5Mismatches.clear();
    // A run killed between a write and its rename left a temporary file that nothing writes again,
    // and partial downloads are kept only for lines of the manifest they were fetched for.
    for (const std::string& path :
         LeftoverFiles::Remove(Application::PersistentDataPath(), CachedManifestEntries()))
        Log::Warning("removed the leftover temporary file " + path);
    if (!DataCenter::GetIns()->UseHotfixFromIDE) {
        StartRoutine(NoUpdatePath());
        return;
    }
    if (_runtimeUrlHead.empty()) InitUrl();
    StartRoutine(LoadVersionInfo());
}

void HotFixVarekILRT::InitUrl() {
    const auto& dc = DataCenter::GetIns();
    _andriodUrlHead = dc->Androidwww;
    _iOSUrlHead = dc->Ioswww;
    _pcUrlHead = dc->Pcwww;
    Log::Info("_andriodUrlHead: " + _andriodUrlHead);
    Log::Info("_iOSUrlHead: " + _iOSUrlHead);
    Log::Info("_pcUrlHead: " + _pcUrlHead);
    // Every platform uses the Android folder.
    _runtimeUrlHead = _andriodUrlHead;
}

std::string HotFixVarekILRT::NextVersionInfoUrl(std::string* rid) {
    *rid = RandomQueryValue();
    std::string url = _runtimeUrlHead + kVersionInfo + "?rid=" + *rid;
    Log::Info("VersionInfoUrl: " + url);
    return url;
}

RetryDelay HotFixVarekILRT::MakeRetryDelay() const {
    return RetryDelay({_retryDelayBase, _retryDelayCap, _retryJitter});
}

Routine HotFixVarekILRT::RetryPause(RetryDelay* delay, std::string what, bool tellPanel) {
    const double seconds = delay->Next();
    const int failures = delay->Failures();
    if (failures >= _retryReportAfter) {
        Log::Warning(
            fmt::format("update: {} failed {} times, next try in {:.1f} s", what, failures, seconds));
        if (tellPanel)
            SendPopWin(HotfixRetry,
                       Value::MakeList({Value(what), Value(failures), Value(static_cast<float>(seconds))}));
    }
    co_await Seconds(seconds);
}

std::string HotFixVarekILRT::UnusableManifest(const std::string& text) {
    const VersionManifest manifest = VersionManifest::Parse(text);
    // A bad first line: what arrived is no manifest (an error page, damaged bytes).
    if (manifest.Entries().empty() && !manifest.Error().empty()) return manifest.Error();
    for (const auto& entry : manifest.Entries())
        if (IsKind(*entry, FileType::MainGame_Script_Res)) return {};
    return std::string(kVersionInfo) + " lists no lobby code package (kind 0)";
}

Routine HotFixVarekILRT::LoadVersionInfo() {
    int refused = 0;
    for (bool retry = false;; retry = true) {
        // A failed attempt waits before the next one, with a new query value.
        if (retry) co_await RetryPause(&_manifestRetry, kVersionInfo);
        std::string rid;
        const std::string url = NextVersionInfoUrl(&rid);
        _verInfoLoadBeforMD5 = VarekFile::GetLocalFileMD5(kVersionInfo, false).md5;
        Log::Warning("_verInfoLoadBeforMD5: " + _verInfoLoadBeforMD5);
        Log::Info("加载版本信息: " + url);
        _currentRequest = HttpRequest::Get(url);
        const std::shared_ptr<HttpRequest> manifest = _currentRequest;
        co_await WaitFor(manifest);
        _currentRequest.reset();
        if (!manifest->Error().empty()) {
            Log::Warning("文件下载失败 url: " + url + ", www.error: " + manifest->Error() +
                         ", 即将重新尝试下载!!");
            continue;
        }
        Log::Warning(manifest->Text());

        // With a public key, only a manifest signed by its owner is used; an
        // unsigned or altered one is refused and nothing of it is stored.
        if (!_manifestPublicKey.empty()) {
            const std::string sigUrl = _runtimeUrlHead + kVersionInfoSignature + "?rid=" + rid;
            const std::shared_ptr<HttpRequest> signature = HttpRequest::Get(sigUrl);
            co_await WaitFor(signature);
            // No answer, or a server error: try again; any other answer is final.
            if (signature->IsNetworkError() || signature->Status() >= 500) {
                Log::Warning("文件下载失败 url: " + sigUrl + ", www.error: " + signature->Error() +
                             ", 即将重新尝试下载!!");
                continue;
            }
            std::string why;
            if (!signature->Error().empty()) {
                why = std::string(kVersionInfoSignature) + ": " + signature->Error();
            } else if (!ManifestSignature::Verify(manifest->Bytes(), signature->Bytes(), _manifestPublicKey,
                                                  &why)) {
                if (why.empty()) why = "does not match";
            }
            if (!why.empty()) {
                // A damaged answer may be followed by a good one: a few more tries before refusing.
                if (refused++ < _signatureRetries) {
                    Log::Warning("文件下载失败 url: " + url +
                                 ", www.error: manifest signature refused: " + why + ", 即将重新尝试下载!!");
                    continue;
                }
                Fail("manifest signature refused: " + why);
                co_return;
            }
        }
        // Never an empty update: a manifest that lists no lobby code failed like any download.
        if (const std::string unusable = UnusableManifest(manifest->Text()); !unusable.empty()) {
            Log::Warning("文件下载失败 url: " + url + ", www.error: " + unusable + ", 即将重新尝试下载!!");
            continue;
        }

        // A manifest that cannot be stored would leave the run comparing
        // against the previous one for ever.
        if (!VarekFile::CreateFile(FilePath::Path(), kVersionInfo, manifest->Bytes())) {
            Fail(std::string("cannot store ") + kVersionInfo);
            co_return;
        }
        _manifestRetry.Reset();
        StartRoutine(CheckFileMD5());
        co_return;
    }
}

Routine HotFixVarekILRT::ParseVersionInfo() {
    _formatVerInfoFinish = false;
    StartRoutine(FormatVerInfo());
    co_await Until([this] { return _formatVerInfoFinish; });
}

Routine HotFixVarekILRT::FormatVerInfo() {
    if (!_verInfoDic.empty()) {
        _formatVerInfoFinish = true;
        co_return;
    }
    const std::string currentDigest = VarekFile::GetLocalFileMD5(kVersionInfo, false).md5;
    const bool useLocal = UseLocalDLL();
    Log::Warning("zzzzzzzzzzzzzzzz ILRTSetup.Ins.useLocalDLL: " + BoolText(useLocal));
    std::string source;
    if (useLocal) {
        Log::Warning("zzzzzzzzzzzzzzzz streamingAssetsPath: " + Application::PackagePath());
        source = BundleCache::CanonicalAddress(Application::PackagePath() + "/" + kVersionInfo);
    } else {
        Log::Warning("zzzzzzzzzzzzzzzz persistentDataPath: " + Application::PersistentDataPath());
        source = CacheUrl(kVersionInfo);
    }
    Log::Warning("zzzzzzzzzzzzzzzz filePath: " + source);
    const std::shared_ptr<HttpRequest> read = HttpRequest::Get(source);
    co_await WaitFor(read);
    if (!read->Error().empty()) {
        // An unreadable manifest ends the parse with no entries, so that no
        // waiter waits for ever; the run goes on with what it has.
        Log::Warning(read->Error());
    } else if (_verInfoDic.empty()) {
        // (A parse that ended while this one was reading has filled the list already.)
        ApplyManifest(read->Text(), currentDigest);
    }
    _formatVerInfoFinish = true;
}

void HotFixVarekILRT::ApplyManifest(const std::string& text, const std::string& currentDigest) {
    // VersionManifest stops at the first bad line (a name that is not a plain
    // file name among them), so no later line reaches the file system.
    const VersionManifest manifest = VersionManifest::Parse(text);
    const bool needClearCache = DataCenter::GetIns()->NeedClearCache;
    for (const auto& entry : manifest.Entries()) {
        _verInfoDic.push_back(entry);
        if (entry->type == VersionManifest::kControlType && entry->version == 1) {
            _verInfoClearCache = _verInfoLoadBeforMD5 != currentDigest;
            if (_verInfoClearCache) Cache().Clear();
        }
        if (needClearCache || _verInfoClearCache) RemoveCacheFile(entry->fileName + fileSuffix);
    }
    const std::vector<std::string>& names = manifest.DontUpdateList();
    _dontUpdateList.insert(_dontUpdateList.end(), names.begin(), names.end());
    if (!manifest.Error().empty()) Log::Warning(manifest.Error());
}

void HotFixVarekILRT::CheckLocalHotfix(std::function<void()> callBackFunc) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FilePath::Path() + kVersionInfo, ec)) {
        if (callBackFunc) callBackFunc();
        return;
    }
    _callBackFunc = std::move(callBackFunc);
    _failureReason.clear();
    _verInfoDic.clear();
    _initFileList.clear();
    StartRoutine(CheckFileMD5());
}

void HotFixVarekILRT::LoadVersionInfoEx(std::function<void()> callBack) {
    StartRoutine(WaitParsed(std::move(callBack)));
}

Routine HotFixVarekILRT::WaitParsed(std::function<void()> callBack) {
    co_await ParseVersionInfo();
    if (callBack) callBack();
}

void HotFixVarekILRT::ClearAll() {
    _curLoadIndex = 0;
    _needLoadCount = 0;
    _allFileSize = 0;
    _formatVerInfoFinish = false;
    _verInfoClearCache = false;
    _status = HotFixStatus::None;
    _verInfoLoadBeforMD5.clear();
    _needLoadFile.clear();
    _verInfoDic.clear();
    _initFileList.clear();
    _codeFile.clear();
    _dontUpdateList.clear();
    // A sub-game download still running keeps its entry: it goes on and reports its end there,
    // and a request for its key meanwhile must not start a second one.
    std::erase_if(_subGameLoadingStatus, [this](const auto& entry) {
        const auto load = _subGameLoads.find(entry.first);
        return load == _subGameLoads.end() || !load->second->running;
    });
    std::erase_if(_subGameLoads, [](const auto& entry) { return !entry.second->running; });
    _currentLoadFileObj.reset();
    _callBackFunc = nullptr;
}

// ---- Comparison and downloads ----

std::vector<std::shared_ptr<FileMD5Obj>> HotFixVarekILRT::CachedManifestEntries() {
    std::ifstream in(FilePath::Path() + std::string(DataFolderNames::kVersionInfo), std::ios::binary);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return VersionManifest::Parse(text).Entries();
}

Routine HotFixVarekILRT::CheckFileMD5() {
    Log::Info("效验文件MD5...");
    co_await ParseVersionInfo();
    // A partial download of a line that is gone or changed cannot be continued.
    for (const std::string& path : LeftoverFiles::RemoveStalePartials(Application::PersistentDataPath(), _verInfoDic))
        Log::Warning("removed the partial download " + path + ": no line of version_info is for it");
    _initFileList.clear();
    co_await NextFrame();

    _allFileSize = 0;
    for (const auto& fo : _verInfoDic) {
        if (fo->fileMD5 == "0" || fo->type == VersionManifest::kControlType || IsSubGameKind(fo->type))
            continue;
        const std::string local = VarekFile::GetLocalFileMD5(fo->fileName + fileSuffix, false).md5;
        if (local == "nofile") {
            Log::Info("【" + fo->fileName + "】文件不存在，加入到下载列表");
        } else if (local != fo->fileMD5) {
            Log::Warning("localFileMD5: " + local + " fmo.fileMD5: " + fo->fileMD5);
            Log::Info("【" + fo->fileName + "】文件MD5码不正确，加入到下载列表");
        } else {
            _initFileList.push_back(fo);
            continue;
        }
        _needLoadFile.push_back(fo);
        _allFileSize = AddSize(_allFileSize, fo->size);
    }
    co_await NextFrame();

    if (_needLoadFile.empty()) {
        Log::Info("效验完成，所有文件正确...");
        if (TimeInvokeMgr* invokes = TimeInvokeMgr::ins()) invokes->StopInvoke(GetInstanceID());
        _needLoadFile.clear();
        StartRoutine(DeXorABFile());
        co_return;
    }
    const int count = static_cast<int>(_needLoadFile.size());
    Log::Info(fmt::format("当前有{}个文件需要下载...总大小{}KB(约{}MB)", count, _allFileSize / 1000,
                          _allFileSize / 1000000));
    // Stops every routine of the manager, this one included (it ends here).
    ShowHotFixDataPanel(count, _allFileSize);
}

void HotFixVarekILRT::ShowHotFixDataPanel(int /*count*/, int64_t /*allFileSize*/) {
    _curLoadIndex = 0;
    _needLoadCount = static_cast<int>(_needLoadFile.size());
    StopAllRoutines();
    _status = HotFixStatus::Loading;
    SendPopWin(GameEvents::PopWin_Hotfix_Show, Value());
    SendPopWin(GameEvents::PopWin_Hotfix_SetData, ProgressData(0, _needLoadCount, 0.0f));
}

void HotFixVarekILRT::Update() {
    if (_status == HotFixStatus::Loading) LoadNextFile();
}

void HotFixVarekILRT::LoadNextFile() {
    if (!DataCenter::GetIns()->UseHotfixFromIDE) return;
    if (!_needLoadFile.empty()) {
        _status = HotFixStatus::Waitting;
        _currentLoadFileObj = _needLoadFile.front();
        _needLoadFile.erase(_needLoadFile.begin());
        StartRoutine(LoadFile(_currentLoadFileObj));
        return;
    }
    _needLoadFile.clear();
    _status = HotFixStatus::Comparison;
    StartRoutine(CheckFileMD5());
}

Routine HotFixVarekILRT::LoadFile(std::shared_ptr<FileMD5Obj> fo) {
    // A run resumed by CheckLocalHotfix may not have its addresses yet.
    if (_runtimeUrlHead.empty()) InitUrl();
    const std::string storedName = fo->fileName + fileSuffix;
    for (bool retry = false;; retry = true) {
        if (retry) co_await RetryPause(&_fileRetry, fo->fileName);
        const std::string address = _runtimeUrlHead + fo->fileName;
        const std::string url = address + fileSuffix + "?version=" + std::to_string(fo->version);
        Log::Info("加载文件: " + url);
        // Streamed into the cache as it arrives and hashed on the way; stored
        // (renamed into place) only when whole and of the manifest's MD5.
        // A download cut before continues from the bytes it kept, when the server still has them.
        _currentRequest = HttpRequest::Download(url, FilePath::Path(), storedName, fo->fileMD5, 0,
                                                DownloadLine{fo->fileName, fo->fileMD5, fo->version, fo->size});
        const std::shared_ptr<HttpRequest> request = _currentRequest;
        const int64_t resumingAt = request->ResumedFrom();
        if (resumingAt > 0) {
            Log::Info("【" + fo->fileName + "】" + ResumingText(resumingAt, fo->size));
            SendPopWin(HotfixResume, ResumeData(resumingAt, fo->size));
        }
        // Progress every 0.1 s while it runs; its end is seen in the frame it is reported.
        const std::function<void()> tellProgress = [this, running = request.get(), told = resumingAt,
                                                    size = fo->size]() mutable {
            // The server sent the whole file after all: the panel no longer tells a resumed start.
            if (told > 0 && running->ResumedFrom() == 0) {
                told = 0;
                SendPopWin(HotfixResume, ResumeData(0, size));
            }
            SendPopWin(GameEvents::PopWin_Hotfix_SetData,
                       ProgressData(_curLoadIndex, _needLoadCount, running->Progress()));
        };
        co_await StoredContent::WaitForDownload(request, kStepPause, tellProgress);
        // A file that cannot be stored would be downloaded again for ever.
        if (request->IsStorageError()) {
            Log::Warning(request->Error());
            Fail("cannot store " + storedName);
            co_return;
        }
        // Bytes that do not match the manifest line are a failed download and are not stored; a
        // file that keeps arriving so was most likely published anew: the manifest is fetched again.
        if (const std::string& md5 = request->Md5();
            !request->Error().empty() && !md5.empty() && md5 != fo->fileMD5) {
            _currentRequest.reset();
            Log::Warning("【" + fo->fileName + "】下载的文件MD5码不正确 md5: " + md5 +
                         " fmo.fileMD5: " + fo->fileMD5);
            Log::Warning("文件下载失败 url: " + address + ", 即将重新尝试下载该文件!!");
            if (++_md5Mismatches[fo->fileName] >= _md5MismatchLimit) {
                co_await RetryPause(&_fileRetry, fo->fileName);
                RefetchVersionInfo(fo->fileName);
                co_return;
            }
            continue;
        }
        if (!request->Error().empty()) {
            Log::Warning("文件下载失败 url: " + address + ", 即将重新尝试下载该文件!!");
            continue;
        }
        _currentRequest.reset();
        _fileRetry.Reset();
        ++_curLoadIndex;
        SendPopWin(GameEvents::PopWin_Hotfix_SetData, ProgressData(_curLoadIndex, _needLoadCount, 0.0f));
        // The pause counts from the moment the download ended on the network thread (this frame
        // saw it up to a frame later), and the next file starts in the frame it ends.
        const Engine& engine = Engine::Current();
        const double storedAgo =
            std::clamp(engine.SecondsBeforeFrame(request->FinishedAt()), 0.0, engine.GetTime().deltaTime);
        co_await Seconds(_pauseAfterFile - storedAgo);
        _status = HotFixStatus::Loading;
        LoadNextFile();
        co_return;
    }
}

void HotFixVarekILRT::RefetchVersionInfo(const std::string& fileName) {
    Log::Warning(fmt::format("【{}】{}次下载的MD5码都与版本信息不符, 重新加载版本信息", fileName,
                             _md5Mismatches[fileName]));
    _md5Mismatches.clear();
    _verInfoDic.clear();
    _needLoadFile.clear();
    _initFileList.clear();
    _dontUpdateList.clear();
    _status = HotFixStatus::Version;
    StartRoutine(LoadVersionInfo());
}

// ---- Opening and code stages ----

void HotFixVarekILRT::TellInnerProgress(float progress) {
    SendPopWin(GameEvents::PopWin_Hotfix_InnerProgress, Value(progress));
}

Routine HotFixVarekILRT::WriteTransientCopy(std::shared_ptr<FileMD5Obj> fo, bool descramble, bool* written) {
    std::string error;
    const std::function<void(float)> tell = TellInnerProgress;
    co_await StoredContent::WriteTransientCopy(fo->fileName, descramble, tell, &error);
    // A verified file that does not read or write is reported, not opened as whatever arrived.
    *written = error.empty();
    if (!*written) Fail(error);
}

Routine HotFixVarekILRT::OpenVerifiedBundle(std::shared_ptr<FileMD5Obj> fo, bool* opened) {
    *opened = false;
    const BundleCache cache = Cache();
    const std::string localAddress = CacheUrl(fo->fileName);
    const auto version = static_cast<uint32_t>(fo->version);
    Bundle* bundle = nullptr;
    std::string error;
    const std::function<void(float)> tell = TellInnerProgress;
    if (cache.IsCached(localAddress, version)) {
        const std::shared_ptr<BundleRequest> open = cache.OpenAsync(localAddress, version);
        co_await StoredContent::WaitReporting(open, tell);
        bundle = open->GetBundle();
        // A cached copy that no longer opens is made again from the verified file.
        if (!bundle) Log::Warning("cached bundle " + fo->fileName + " does not open: " + open->Error());
    }
    const bool fromCache = bundle != nullptr;
    if (fromCache) {
        // A transient copy that a run stopped in the middle of an open left behind goes too
        // (the bundle cache has the bundle since, so no later run would write and delete it).
        RemoveCacheFile(fo->fileName);
    } else {
        co_await StoredContent::OpenStored(fo->fileName, version, tell, &bundle, &error);
    }
    if (!bundle) {
        Fail(error);
        co_return;
    }
    // The loaders refuse a bundle they already hold for the key; that ends the run too.
    try {
        HandOver(*fo, *bundle, fromCache);
    } catch (const std::exception& e) {
        Fail("cannot hand over " + fo->fileName + ": " + e.what());
        co_return;
    }
    *opened = true;
}

void HotFixVarekILRT::HandOver(const FileMD5Obj& fo, Bundle& bundle, bool fromCache) {
    if (IsKind(fo, FileType::MainGame_Panel_Res)) {
        if (bundle.IsSceneBundle()) Log::Info(fo.fileName + "资源解析成功");
    } else if (IsKind(fo, FileType::MainGame_Prefab_Res)) {
        LobbyPrefabsLoader::SetPrefab(-1, &bundle);
    } else if (IsKind(fo, FileType::PanelGroup_Prefab_Res)) {
        if (fromCache) Log::Info("PanelGroup_Prefab_Res");
        LobbyPrefabsLoader::SetPanelGroupPrefab(&bundle);
    } else if (IsKind(fo, FileType::MainGame_Config_Lang)) {
        // The bundle's first asset is the localisation table.
        const std::vector<std::string> names = bundle.GetAllAssetNames();
        const auto* table =
            names.empty() ? nullptr : dynamic_cast<TextAsset*>(bundle.LoadAsset(names.front()));
        std::string error;
        if (!table) {
            Log::Warning(fo.fileName + ": no localisation table in the bundle");
        } else if (!LocalizationService::ImportCsv(table->text, &error)) {
            Log::Warning(fo.fileName + ": " + error);
        }
    }
}

Routine HotFixVarekILRT::DeXorABFile() {
    co_await Seconds(kStepPause);
    int index = 0;
    // A copy: scripts may clear the manager's lists while the stage runs.
    const std::vector<std::shared_ptr<FileMD5Obj>> files = _initFileList;
    const int total = static_cast<int>(files.size()) + kSceneSteps;
    for (const auto& fo : files) {
        ++index;
        SendPopWin(GameEvents::PopWin_Hotfix_Show, Value());
        SendPopWin(GameEvents::PopWin_Hotfix_ReleaseAB, ProgressData(index, total, 0.0f));
        if (IsKind(*fo, FileType::MainGame_Script_Res) || IsKind(*fo, FileType::MainGame_Config_Res)) {
            _codeFile.push_back(fo);
            continue;
        }
        bool opened = false;
        co_await OpenVerifiedBundle(fo, &opened);
        if (!opened) co_return;
    }
    SendPopWin(GameEvents::PopWin_Hotfix_SetData, ProgressData(index, total, 0.0f));
    StartRoutine(ParserCodeForProject());
}

Routine HotFixVarekILRT::ParserCodeForProject() {
    if (DataCenter::GetIns()->UseHotfixFromIDE) {
        const std::vector<std::shared_ptr<FileMD5Obj>> packages = _codeFile;
        for (const auto& fo : packages) {
            if (fo->fileMD5 == "0") continue;
            // Code and configuration packages are always scrambled, whatever their name.
            bool written = false;
            co_await WriteTransientCopy(fo, true, &written);
            if (!written) co_return;
            if (IsKind(*fo, FileType::MainGame_Script_Res)) {
                const std::string error = CodeParser::ParserCodeFile(fo->fileName);
                RemoveCacheFile(fo->fileName);
                if (!error.empty()) {
                    Fail("invalid " + error);
                    co_return;
                }
            } else {
                // The configuration loader reads the copy on later frames; it goes once read.
                ConfMgr::LoadAllRes([name = fo->fileName] { RemoveCacheFile(name); });
            }
        }
    }
    co_await NextFrame();
    LoadLobbyCode();
}

void HotFixVarekILRT::LoadLobbyCode() {
    ILRTSetup* host = ILRTSetup::Ins();
    if (!host) {
        Fail("no script host to load " + std::string(kLobbyCode));
        return;
    }
    const Handle<HotFixVarekILRT> self(this);
    host->LoadDll(-1, kLobbyCode, [self](int value) {
        if (HotFixVarekILRT* manager = self.Get()) manager->InitLScriptCallBack(value);
    });
}

void HotFixVarekILRT::InitLScriptCallBack(int /*value*/) {
    if (_callBackFunc) _callBackFunc();
}

// ---- Without hot update ----

Routine HotFixVarekILRT::NoUpdatePath() {
    co_await ParseVersionInfo();
    ILRTSetup* host = ILRTSetup::Ins();
    if (!host) {
        Fail("no script host to load " + std::string(kLobbyCode));
        co_return;
    }
    const Handle<HotFixVarekILRT> self(this);
    host->LoadDll(-1, kLobbyCode, [self](int) {
        HotFixVarekILRT* manager = self.Get();
        if (!manager) return;
        auto entry = std::make_shared<FileMD5Obj>(
            "lobbymainprefabs", "0", static_cast<int32_t>(FileType::MainGame_Prefab_Res), -1, 0, "");
        LobbyPrefabsLoader::Ins()->LoadMainPrefab(manager, entry, [self](int) {
            if (HotFixVarekILRT* m = self.Get(); m && m->_callBackFunc) m->_callBackFunc();
        });
    });
}

CS_REFLECT(HotFixVarekILRT, "HotFixVarekILRT",
           "The hot-update manager: the version manifest, content downloads and sub-game loads "
           "(HotFixVarekILRT.Ins)") {
    t.Base<Component>();
    t.StaticProperty("Ins", [] { return HotFixVarekILRT::Ins(); });
    t.StaticProperty("fileSuffix", [] { return std::string(HotFixVarekILRT::fileSuffix); });
    t.Field("_clearCaching", &HotFixVarekILRT::_clearCaching);
    t.Field("_andriodUrlHead", &HotFixVarekILRT::_andriodUrlHead);
    t.Field("_iOSUrlHead", &HotFixVarekILRT::_iOSUrlHead);
    t.Field("_pcUrlHead", &HotFixVarekILRT::_pcUrlHead);
    t.Field("_runtimeUrlHead", &HotFixVarekILRT::_runtimeUrlHead);
    t.Field("_manifestPublicKey", &HotFixVarekILRT::_manifestPublicKey)
        .Doc("Ed25519 public key (PEM) the manifest must be signed with; empty: no check");
    t.Field("_retryDelayBase", &HotFixVarekILRT::_retryDelayBase)
        .Doc(
            "Retries of failed downloads: the first wait, its cap (doubling between) and the jitter, a "
            "fraction of each wait (docs/hotfix.md)");
    t.Field("_retryDelayCap", &HotFixVarekILRT::_retryDelayCap);
    t.Field("_retryJitter", &HotFixVarekILRT::_retryJitter);
    t.Field("_retryReportAfter", &HotFixVarekILRT::_retryReportAfter)
        .Doc("Failures of one download after which the player is told (HotfixRetry)");
    t.Field("_md5MismatchLimit", &HotFixVarekILRT::_md5MismatchLimit)
        .Doc(
            "Downloads of one file with another MD5 than its manifest line after which the manifest is taken "
            "to be published anew");
    t.Field("_pauseAfterFile", &HotFixVarekILRT::_pauseAfterFile)
        .Doc("Seconds the download run waits after each stored file before the next one");
    t.Field("_signatureRetries", &HotFixVarekILRT::_signatureRetries)
        .Doc("With a key: refused manifest or signature answers fetched again before the run refuses");
    // A property, not a field: the callback reaches scripts as a callable that ignores its arguments.
    t.Property(
        "_callBackFunc",
        [](const HotFixVarekILRT& m) {
            if (!m._callBackFunc) return Value();
            return Value::FromFunction([fn = m._callBackFunc](std::span<const Value>) {
                fn();
                return Value();
            });
        },
        [](HotFixVarekILRT& m, Value value) {
            std::function<void()> fn;
            std::string error;
            if (value.IsNil() || ValueConv<std::function<void()>>::From(value, fn, error))
                m._callBackFunc = fn;
        });
    t.Field("_status", &HotFixVarekILRT::_status).Doc("Read-only progress for a display");
    // Scripts see the parsed manifest as a table by file name.
    t.Property("_verInfoDic", [](const HotFixVarekILRT& m) {
        auto table = std::make_shared<Map>();
        for (const auto& entry : m._verInfoDic) (*table)[entry->fileName] = Value(entry);
        return table;
    });
    t.Field("_formatVerInfoFinish", &HotFixVarekILRT::_formatVerInfoFinish);
    t.Field("_needLoadFile", &HotFixVarekILRT::_needLoadFile);
    t.Field("_allFileSize", &HotFixVarekILRT::_allFileSize)
        .Doc("Sum of the manifest sizes of the files to download, in bytes");
    t.Field("_initFileList", &HotFixVarekILRT::_initFileList);
    t.Field("_codeFile", &HotFixVarekILRT::_codeFile);
    t.Field("_currentLoadFileObj", &HotFixVarekILRT::_currentLoadFileObj);
    t.Field("_curLoadIndex", &HotFixVarekILRT::_curLoadIndex);
    t.Field("_needLoadCount", &HotFixVarekILRT::_needLoadCount);
    t.Field("_dontUpdateList", &HotFixVarekILRT::_dontUpdateList);
    t.Field("_verInfoLoadBeforMD5", &HotFixVarekILRT::_verInfoLoadBeforMD5);
    t.Field("_verInfoClearCache", &HotFixVarekILRT::_verInfoClearCache);
    // Keys are the sub-game keys in decimal (table keys are texts).
    t.Property("_subGameLoadingStatus", [](const HotFixVarekILRT& m) {
        auto table = std::make_shared<Map>();
        for (const auto& [kid, progress] : m._subGameLoadingStatus)
            (*table)[std::to_string(kid)] = Value(progress);
        return table;
    });
    t.Field("_hotFixDataPanel", &HotFixVarekILRT::_hotFixDataPanel)
        .Doc("The hot-update scene's tips panel, offered to scripts");

    t.Method("ChackHotfix", &HotFixVarekILRT::ChackHotfix)
        .Doc("A full update run; callBackFunc is called once the lobby code is loaded");
    t.Method("InitUrl", &HotFixVarekILRT::InitUrl)
        .Doc("Takes the three content base addresses from DataCenter; the Android one is used");
    t.Method("CheckLocalHotfix", &HotFixVarekILRT::CheckLocalHotfix)
        .Doc(
            "Compares the cache with the cached manifest again, as after a download; without a cached "
            "manifest calls callBackFunc at once");
    t.Method("LoadVersionInfoEx", &HotFixVarekILRT::LoadVersionInfoEx)
        .Doc("Parses the cached manifest (once, until cleared), then calls callBack");
    t.Method("ClearAll", &HotFixVarekILRT::ClearAll);
    t.Method("ShowHotFixDataPanel", &HotFixVarekILRT::ShowHotFixDataPanel)
        .Doc("Starts a download run over the files the comparison listed; the arguments are informational");
    t.Method("InitLScriptCallBack", &HotFixVarekILRT::InitLScriptCallBack)
        .Doc("The script host's completion callback: calls the run's callback");
    t.Property("Status", [](const HotFixVarekILRT& m) { return m.Status(); });
    t.Property("FailureReason", [](const HotFixVarekILRT& m) { return m.FailureReason(); });
    ReflectSubGames(t);
}

}  // namespace cs
