#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Device.h"
#include "engine/Value.h"

namespace cs {

class HttpRequest;
class InstallReferralClient;
class SceneLoadOperation;
class SceneObject;
class Transform;

// The root object of the application: the build's settings, the bus poll,
// the network-reachability watch, and the facades the scripts call.
class GodGame final : public Component {
    CS_OBJECT(GodGame)

    static constexpr const char* projectName = "CardSalon";

    GodGame();

    static GodGame* Ins() { return _ins.Get(); }
    static bool IsInit() { return _isInit; }
    static bool IMEStatus;
    static int screenWidth;
    static int screenHeight;

    // Static facades.
    static void SendMessage(const std::string& eventName, const std::string& inneralName, const Value& param,
                            int mmID, const std::string& type, int retryTimes);
    static void SubGameSendMM(int kid, const std::string& eventName, const std::string& inneralName,
                              const Value& param, int mmID, const std::string& type, int retryTimes);
    static void SubGameSendSocket(int messageID, const Bytes& data, bool beforGameStart);
    static std::pair<float, float> CalcScreenWidthAndHeight();
    static SceneObject* CloneGO(SceneObject* source);
    static Component* CloneGO(Component* source);
    static SceneObject* CreatePanel(SceneObject* panel, SceneObject* parent);
    static SceneObject* CreatePanel(const std::string& templateName, SceneObject* parent);

    // Instance operations.
    void CheckUntreatedMsg();
    void StopUntreatedMsg();
    void CheckUntreatedMsgFunc();
    void InstallReferralGetInstallParam(std::function<void(ListPtr)> callback);
    void GetInstallFinish(const std::string& channelCode, const std::string& bindData, bool shouldRetry);
    void SetCopyString(const std::string& str);
    const std::string& GetVersion() const { return _version; }
    void UseIEnum(Routine routine);
    void LoadScene(const std::string& sceneName);
    void NextScene();
    void WWWRequest(const std::string& url, std::function<void(std::shared_ptr<HttpRequest>)> callback,
                    MapPtr form = nullptr);
    void AsyncLoadScene(const std::string& sceneName, int loadMode,
                        std::function<void(std::shared_ptr<SceneLoadOperation>)> callback);

    // Settings (scene fields).
    std::string _version;
    std::string _codeVer;
    bool _useCodeVer = false;
    std::string _linkAddress;
    int _port = 8000;
    int _frameReset = 60;
    float _notReachableTimeout = 3;
    // Seconds between two readings of the system's reachability (its
    // interfaces change rarely; a reading walks all of them). 0: every frame.
    float _reachabilityInterval = 1;
    std::string _clientVersion;
    bool ServerIPToggleLocal = true;
    bool ServerIPToggleTest = false;
    bool ServerIPToggleRelease = false;
    std::string PacketName;
    std::string ChannelName;
    // The three server addresses the toggles choose between.
    std::string _localServerAddress;
    std::string _testServerAddress;
    std::string _releaseServerAddress;

    // Reachability watch state.
    NetworkReachability curNetStatus = NetworkReachability::NotReachable;
    NetworkReachability preNetStatus = NetworkReachability::NotReachable;
    bool _notReachable = false;
    float _curNRTime = 0;
    // Frame time since the last reachability reading.
    float _sinceReachabilityReading = 0;

    InstallReferralClient* InstallReferralIns = nullptr;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Forgets the process-wide first-root registration (tests run many engines in one process).
    static void ResetForTests();

private:
    void WatchReachability();
    Routine PollUntreatedMsg();
    Routine WWWRequestRoutine(std::string url, std::function<void(std::shared_ptr<HttpRequest>)> callback,
                              MapPtr form);
    Routine AsyncLoadSceneRoutine(std::string sceneName, int loadMode,
                                  std::function<void(std::shared_ptr<SceneLoadOperation>)> callback);

    static Handle<GodGame> _ins;
    static bool _isInit;
    RoutineId _pollRoutine = 0;
    std::function<void(ListPtr)> _installReferralCallBack;
};

}  // namespace cs
