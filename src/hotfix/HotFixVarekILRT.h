#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Value.h"
#include "hotfix/FileMD5Obj.h"
#include "hotfix/HotFixStatus.h"
#include "hotfix/RetryDelay.h"

namespace cs {

class Bundle;
class BundleCache;
class HttpRequest;
class SceneObject;
class SubGameLoader;

// The hot-update manager of the hot-update scene: fetches the version
// manifest, compares it with the content cache by MD5, downloads what
// differs one file at a time, opens the verified bundles, unpacks the code
// and configuration packages and has the script host load the lobby code.
// Progress goes to the hot-update panel over the bus ("PopWin"). One
// instance, reached through Ins. Main thread only.
class HotFixVarekILRT : public Component {
    CS_OBJECT(HotFixVarekILRT)

    static HotFixVarekILRT* Ins();
    // Suffix of a cached file in its scrambled, as-served form.
    static constexpr const char* fileSuffix = "_xor_varek";
    // Sent on "PopWin" with the reason when a run stops on a failure it reports.
    static inline const std::string HotfixFailed = "PopWinPopWinHotfixFailed";
    // Sent on "PopWin" with [what failed (file name or "version_info"), failures
    // so far, seconds to the next attempt] once a download keeps failing.
    static inline const std::string HotfixRetry = "PopWinPopWinHotfixRetry";
    // Sent on "PopWin" with [bytes kept, file size] when a download continues
    // the bytes an earlier attempt kept, and with [0, size] when the server
    // sent the whole file after all.
    static inline const std::string HotfixResume = "PopWinPopWinHotfixResume";
    // "resuming at 180.0/200.0 MB" (megabytes of 10^6 bytes, one decimal;
    // without the size when the manifest does not know it).
    static std::string ResumingText(int64_t kept, int64_t size);

    // A full update run; callBackFunc is called once the lobby code is loaded.
    void ChackHotfix(std::function<void()> callBackFunc);
    // Takes the three content base addresses from DataCenter; the Android one is used.
    void InitUrl();
    // Compares the cache with the cached manifest again, as after a download;
    // without a cached manifest calls callBackFunc at once.
    void CheckLocalHotfix(std::function<void()> callBackFunc);
    // Parses the cached manifest (once, until cleared), then calls callBack.
    void LoadVersionInfoEx(std::function<void()> callBack);
    void ClearAll();
    // Starts a download run over the files the comparison listed; the
    // arguments are informational.
    void ShowHotFixDataPanel(int count, int64_t allFileSize);
    // The script host's completion callback: calls the run's callback.
    void InitLScriptCallBack(int value);

    // Parses the cached manifest into the entry list unless it is filled, and
    // waits for the end of the parse (shared with any parse in flight).
    Routine ParseVersionInfo();
    // The parsed manifest entry of that name, or null.
    std::shared_ptr<FileMD5Obj> FindVerInfo(std::string_view fileName) const;

    // Starts the next missing file's download, or the comparison once every file is stored.
    void LoadNextFile();
    // Downloads one file into the cache, streamed and stored (renamed into
    // place) only when whole and of its manifest MD5 (retried until it
    // arrives; a file that keeps arriving with another MD5 than its manifest
    // line makes the run fetch the manifest again).
    Routine LoadFile(std::shared_ptr<FileMD5Obj> fo);
    // The opening stage: bundles of the verified files are opened and handed over.
    Routine DeXorABFile();
    // The code stage: code and configuration packages, then the lobby code.
    Routine ParserCodeForProject();

    // Read-only progress for a display.
    HotFixStatus Status() const { return _status; }
    int CurLoadIndex() const { return _curLoadIndex; }
    int NeedLoadCount() const { return _needLoadCount; }
    int64_t AllFileSize() const { return _allFileSize; }
    // Bytes of the file the download in flight has in place (those an earlier attempt kept
    // included), and its progress over the whole file (0 without one).
    int64_t CurrentRequestBytes() const;
    float CurrentRequestProgress() const;
    // Why the run stopped; empty while it has not failed.
    const std::string& FailureReason() const { return _failureReason; }

    // ---- Sub-games (HotFixVarekILRTSubGames.cpp, docs/hotfix.md "Sub-games") ----

    // Makes the sub-game's code and content available; callBackFunc(kID) (may be absent)
    // signals the end, also of a load that failed (HoldSubGameLoadingFailure tells why).
    void LoadChildGame(int kID, const std::string& fileName, std::function<void(int)> callBackFunc);
    // The scene name (kind-10 entry) of the key in the parsed manifest; empty when there is none.
    std::string HoldSubGameNameForKID(int value) const;
    // Parses the manifest first, then calls back with the scene name, or with nil when there is none.
    void HoldSubGameNameForKID(int value, std::function<void(Value)> callback);
    // Whether the sub-game's scene bundle is in the bundle cache (true at once without hot
    // update or with the script host's local code).
    void SubGameIsCaching(int kid, std::function<void(bool)> callback);
    // The key's download progress, 0 to 1; -1 when it was never requested.
    float HoldSubGameLoadingProgress(int kid) const;
    // Why the key's last load ended without opening the sub-game; empty otherwise.
    std::string HoldSubGameLoadingFailure(int kid) const;

    // The retry policy of the scene settings.
    RetryDelay MakeRetryDelay() const;
    // Counts a failure on `delay`, reports it once failures pile up (the warning "update: ...
    // failed n times", and to the hot-update panel when `tellPanel`), and waits the delay on
    // the frame clock.
    Routine RetryPause(RetryDelay* delay, std::string what, bool tellPanel = true);
    // Downloads of one file with another MD5 than its manifest line after which the manifest
    // is taken to be published anew.
    int Md5MismatchLimit() const { return _md5MismatchLimit; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

    // Sum of the manifest sizes of the files to download, in bytes.
    int64_t _allFileSize = 0;
    // The hot-update scene's tips panel, offered to scripts.
    Handle<SceneObject> _hotFixDataPanel;

private:
    Routine LoadVersionInfo();
    // Why a downloaded manifest cannot be used (its first line is bad, or it
    // lists no lobby code package); empty when it can.
    static std::string UnusableManifest(const std::string& text);
    // Forgets the parsed manifest and fetches it again: the comparison restarts on the new one.
    void RefetchVersionInfo(const std::string& fileName);
    Routine FormatVerInfo();
    Routine CheckFileMD5();
    // The entries of the cached manifest; none when it cannot be read.
    static std::vector<std::shared_ptr<FileMD5Obj>> CachedManifestEntries();
    static Value ResumeData(int64_t kept, int64_t size);
    Routine NoUpdatePath();
    Routine WaitParsed(std::function<void()> callBack);
    // Applies one parsed manifest: entries, control lines, cache deletions.
    void ApplyManifest(const std::string& text, const std::string& currentDigest);
    // Tells the panel the progress of a local read or a bundle open.
    static void TellInnerProgress(float progress);
    // Opens one verified bundle (from the bundle cache or from its scrambled
    // copy) and hands it over by kind; false after Fail.
    Routine OpenVerifiedBundle(std::shared_ptr<FileMD5Obj> fo, bool* opened);
    void HandOver(const FileMD5Obj& fo, Bundle& bundle, bool fromCache);
    // The stored copy of a file, streamed (de-scrambled when asked) into the
    // transient copy under its name on a worker thread; false after Fail.
    Routine WriteTransientCopy(std::shared_ptr<FileMD5Obj> fo, bool descramble, bool* written);
    void LoadLobbyCode();
    // Ends the run: logs "hotfix failed: " + reason and tells the hot-update panel.
    void Fail(const std::string& reason);
    std::string NextVersionInfoUrl(std::string* rid);
    BundleCache Cache() const;
    // Whether the script host runs the code of the application package.
    static bool UseLocalDLL();

    // One sub-game's load: whether its download routine runs (cleared when the routine ends
    // or is stopped, as a main update run stops every routine of the manager), whether its
    // last download opened it, and why its last load failed.
    struct SubGameLoad {
        bool running = false;
        bool complete = false;
        std::string failure;
    };
    Routine SubGameRequest(int kID, std::string sceneName, std::function<void(int)> callBackFunc);
    Routine SubGameDownload(int kID, std::vector<std::shared_ptr<FileMD5Obj>> list,
                            std::function<void(int)> callBackFunc, std::shared_ptr<SubGameLoad> load);
    Routine SubGamePackaged(int kID, std::string fileName, std::function<void(int)> callBackFunc);
    Routine SubGameLocalCode(int kID, std::string sceneName, std::function<void(int)> callBackFunc);
    // Parses the manifest, then whether the key's scene bundle is in the bundle cache.
    Routine SubGameCached(int kid, bool* cached);
    Routine SubGameCachingAnswer(int kid, std::function<void(bool)> callback);
    Routine SubGameName(int value, std::function<void(Value)> callback);
    // The key's load state, made when missing.
    const std::shared_ptr<SubGameLoad>& SubGameLoadOf(int kid);
    // Queues a log line for the next frame (0 log, 1 warning, 2 error, other levels nothing).
    static void DeferredLog(int level, std::string text);
    static void ReflectSubGames(TypeBuilder<HotFixVarekILRT>& t);

    bool _clearCaching = false;
    std::string _andriodUrlHead = "http://127.0.0.1/download/android/";
    std::string _iOSUrlHead = "http://127.0.0.1/download/ios/";
    std::string _pcUrlHead = "http://127.0.0.1/download/pc/";
    std::string _runtimeUrlHead;
    // Ed25519 public key (PEM) the manifest must be signed with; empty: no check.
    std::string _manifestPublicKey;
    // Retries of failed downloads: the first wait, its cap (doubling between)
    // and the jitter, a fraction of each wait (docs/hotfix.md).
    double _retryDelayBase = 2.0;
    double _retryDelayCap = 60.0;
    double _retryJitter = 0.2;
    // Failures of one download after which the player is told (HotfixRetry).
    int _retryReportAfter = 3;
    // Downloads of one file with another MD5 than its manifest line after
    // which the manifest is fetched again.
    int _md5MismatchLimit = 3;
    // Seconds the download run waits after each stored file before the next one.
    double _pauseAfterFile = 0.1;
    // With a key: refused manifest or signature answers fetched again before the run refuses.
    int _signatureRetries = 3;
    std::function<void()> _callBackFunc;
    HotFixStatus _status = HotFixStatus::None;
    // Manifest entries in manifest order (names are unique).
    std::vector<std::shared_ptr<FileMD5Obj>> _verInfoDic;
    bool _formatVerInfoFinish = false;
    std::vector<std::shared_ptr<FileMD5Obj>> _needLoadFile;
    std::vector<std::shared_ptr<FileMD5Obj>> _initFileList;
    std::vector<std::shared_ptr<FileMD5Obj>> _codeFile;
    std::shared_ptr<FileMD5Obj> _currentLoadFileObj;
    int _curLoadIndex = 0;
    int _needLoadCount = 0;
    std::vector<std::string> _dontUpdateList;
    std::string _verInfoLoadBeforMD5;
    bool _verInfoClearCache = false;
    std::map<int32_t, float> _subGameLoadingStatus;
    std::map<int32_t, std::shared_ptr<SubGameLoad>> _subGameLoads;

    std::shared_ptr<HttpRequest> _currentRequest;
    std::string _failureReason;
    // Consecutive failures of the manifest download and of file downloads
    // (the latter kept across a new manifest, so a file that never arrives
    // right keeps backing off).
    RetryDelay _manifestRetry;
    RetryDelay _fileRetry;
    // Downloads per file name that arrived with another MD5 than the manifest's, since it was fetched.
    std::map<std::string, int> _md5Mismatches;
};

}  // namespace cs
